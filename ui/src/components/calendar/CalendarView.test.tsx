import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { changeLocale, initI18n } from "../../i18n";
import { STORAGE_KEYS } from "../../lib/storage";
import type { TodoItem } from "../../lib/todoDates";
import { todo } from "../../test/todos";

const host = vi.hoisted(() => ({ list: [] as TodoItem[], opened: [] as unknown[][] }));

vi.mock("../../api/todos", () => ({
  listTodos: vi.fn(async () => host.list),
  updateTodo: vi.fn(),
  deleteTodo: vi.fn(),
  reorderTodos: vi.fn(),
  openCalendarTodoEditor: vi.fn(async (...args: unknown[]) => void host.opened.push(args)),
}));
vi.mock("../../bridge", () => ({ listen: vi.fn(async () => () => undefined) }));
// Counts the range bars drawn: each draws its joins across the cell borders once.
const drawn = vi.hoisted(() => ({ bars: 0 }));
vi.mock("../../lib/calendarLayout", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../lib/calendarLayout")>();
  return {
    ...actual,
    segmentMargins: (...args: Parameters<typeof actual.segmentMargins>) => {
      drawn.bars++;
      return actual.segmentMargins(...args);
    },
  };
});

import { CalendarView } from "./CalendarView";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 10, 9, 0, 0));
  host.list = [];
  host.opened = [];
  localStorage.clear();
});
afterEach(async () => {
  vi.useRealTimers();
  await changeLocale("zh-CN");
});

const showWindow = async () => {
  render(<CalendarView variant="window" onToggleMaximize={() => {}} onCollapseCapsule={() => {}} onClose={() => {}} />);
  await act(async () => {});
};

describe("the calendar for keyboard and screen reader users", () => {
  test.each(["zh-CN", "en-US", "zh-HK"])("names the header's glyph buttons in %s", async (locale) => {
    await changeLocale(locale);
    await showWindow();
    // The calendar's texts read the same in every language.
    const names = ["上一年", "上一月", "下一月", "下一年", "切换视图", "搜索", "收成胶囊", "最大化", "关闭"];
    for (const name of names) expect(screen.getByRole("button", { name })).toBeInTheDocument();
    for (const button of screen.getAllByRole("button")) expect(button).not.toHaveAccessibleName(/^[«‹›»×▦⌕◌□]$/);
  });

  test("lays the month out as a grid whose day cells the arrows walk, Enter opens and Escape closes", async () => {
    await showWindow();
    const grid = screen.getByRole("grid");
    expect(within(grid).getAllByRole("row")).toHaveLength(5);
    expect(within(grid).getAllByRole("gridcell")).toHaveLength(35);
    const cell = (key: string) => grid.querySelector<HTMLElement>(`[data-calendar-day="${key}"]`)!;
    expect(cell("2026-03-10")).toHaveAttribute("tabindex", "0");
    expect(cell("2026-03-10")).toHaveAttribute("aria-selected", "true");
    cell("2026-03-10").focus();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(cell("2026-03-11"));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(cell("2026-03-18"));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    expect(document.activeElement).toBe(cell("2026-03-09"));
    expect(cell("2026-03-09")).toHaveAttribute("tabindex", "0");
    expect(cell("2026-03-10")).toHaveAttribute("tabindex", "-1");
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    const detail = screen.getByRole("dialog");
    expect(detail).toHaveAttribute("data-calendar-detail", "2026-03-09");
    expect(detail).toHaveFocus();
    fireEvent.keyDown(detail, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(cell("2026-03-09"));
  });

  test("lets a bar be focused by its text and opens its todo on Enter", async () => {
    host.list = [todo("m", { text: "晨会", date: "2026-03-10" })];
    await showWindow();
    const bar = screen.getByRole("button", { name: "晨会" });
    expect(bar).toHaveAttribute("tabindex", "0");
    bar.focus();
    fireEvent.keyDown(bar, { key: "Enter" });
    expect(host.opened).toEqual([["2026-03-10", "m", null]]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the two-week and year views from the keyboard", () => {
  const showIn = async (mode: "week" | "year") => {
    localStorage.setItem(STORAGE_KEYS.calendarViewMode, mode);
    await showWindow();
  };

  test.each(["zh-CN", "en-US", "zh-HK"])("name their glyph buttons in %s", async (locale) => {
    await changeLocale(locale);
    await showIn("week");
    for (const name of ["上两周", "下两周"]) expect(screen.getByRole("button", { name })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "切换视图" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: "年视图" }));
    for (const name of ["上一年", "下一年"]) expect(screen.getByRole("button", { name })).toBeInTheDocument();
    for (const button of screen.getAllByRole("button")) expect(button).not.toHaveAccessibleName(/^[«‹›»×▦⌕◌□]$/);
  });

  test("the two weeks are a grid whose days the arrows walk, Enter opens and Escape closes", async () => {
    host.list = [todo("w", { text: "周报", date: "2026-03-13" })];
    await showIn("week");
    const grid = screen.getByRole("grid");
    expect(within(grid).getAllByRole("row")).toHaveLength(2);
    expect(within(grid).getAllByRole("gridcell")).toHaveLength(14);
    const cell = (key: string) => grid.querySelector<HTMLElement>(`[data-calendar-day="${key}"]`)!;
    expect(cell("2026-03-13")).toHaveAccessibleName(/周报/);
    expect(cell("2026-03-10")).toHaveAttribute("tabindex", "0");
    cell("2026-03-10").focus();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(cell("2026-03-17"));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(cell("2026-03-17"));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(cell("2026-03-13"));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    const detail = screen.getByRole("dialog");
    expect(detail).toHaveAttribute("data-calendar-detail", "2026-03-13");
    expect(within(detail).getByText("周报")).toBeInTheDocument();
    fireEvent.keyDown(detail, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(cell("2026-03-13"));
  });

  test("the year is twelve month grids the arrows cross, and Enter opens the day's month with the day focused", async () => {
    await showIn("year");
    const grids = screen.getAllByRole("grid");
    expect(grids).toHaveLength(12);
    expect(grids[2]).toHaveAccessibleName("3 月");
    const day = (key: string) => document.querySelector<HTMLElement>(`[data-calendar-year-day="${key}"]`)!;
    expect(within(grids[2]).getAllByRole("gridcell")).toHaveLength(31);
    expect(day("2026-03-10")).toHaveAttribute("tabindex", "0");
    day("2026-03-31").focus();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(day("2026-04-01"));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(day("2026-04-08"));
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    const month = screen.getByRole("grid");
    expect(month).toHaveAttribute("data-calendar-month", "2026-04");
    expect(document.activeElement).toBe(month.querySelector('[data-calendar-day="2026-04-08"]'));
  });
});

describe("the calendar's menus and month picker from the keyboard", () => {
  test("the view menu takes the focus, the arrows move in it and Escape gives the focus back", async () => {
    await showWindow();
    const toggle = screen.getByRole("button", { name: "切换视图" });
    toggle.focus();
    fireEvent.click(toggle);
    const menu = screen.getByRole("menu", { name: "切换视图" });
    expect(within(menu).getByRole("menuitemradio", { name: "月视图" })).toHaveAttribute("aria-checked", "true");
    expect(document.activeElement).toBe(within(menu).getAllByRole("menuitemradio")[0]);
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toHaveAccessibleName("月视图");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(toggle);
  });

  test("the month picker is a dialog that takes the focus and closes on Escape", async () => {
    await showWindow();
    const title = document.querySelector<HTMLElement>("[data-calendar-title]")!;
    title.focus();
    fireEvent.click(title);
    const picker = screen.getByRole("dialog", { name: "选择月份" });
    expect(picker).toHaveFocus();
    expect(within(picker).getByRole("button", { name: "3月" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.keyDown(picker, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(title);
  });

  test("a day's context menu takes the focus and closes on Escape", async () => {
    await showWindow();
    const cell = document.querySelector<HTMLElement>('[data-calendar-day="2026-03-10"]')!;
    cell.focus();
    fireEvent.contextMenu(cell);
    const menu = screen.getByRole("menu");
    expect(document.activeElement).toBe(within(menu).getByRole("menuitem", { name: "创建待办" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(cell);
  });
});

describe("dragging a bar across a full month", () => {
  test("draws only the dragged todo's bars again while the pointer moves", async () => {
    host.list = Array.from({ length: 30 }, (_, i) => todo(`t${i}`, { text: `待办 ${i}`, date: `2026-03-${String((i % 28) + 1).padStart(2, "0")}` }));
    // Over the bar's own day, so that the release moves nothing.
    document.elementFromPoint = () => document.querySelector('[data-calendar-day="2026-03-04"]');
    await showWindow();
    const bar = document.querySelector<HTMLElement>('[data-calendar-bar="t3"]')!;
    fireEvent.pointerDown(bar, { button: 0, clientX: 10, clientY: 10 });
    act(() => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: 20, clientY: 20 })));
    expect(document.querySelector('[data-calendar-bar="t3"]')).toHaveClass("opacity-40");
    const before = drawn.bars;
    for (let i = 0; i < 5; i++) act(() => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: 30 + i, clientY: 30 + i })));
    expect(drawn.bars - before).toBe(0);
    act(() => void window.dispatchEvent(new MouseEvent("pointerup")));
    delete (document as Partial<Document>).elementFromPoint;
  });
});

describe("a new time zone while the calendar is open", () => {
  const zoneBefore = process.env.TZ;
  afterEach(() => {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  });

  // Tokyo's local midnights are the afternoon before in Los Angeles: days made in Tokyo
  // and read there name the day before.
  test.each(["month", "week", "year"] as const)("the %s view names its days and places its todos in the new zone within a minute", async (mode) => {
    process.env.TZ = "Asia/Tokyo";
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    vi.setSystemTime(new Date("2026-03-10T03:00:00Z"));
    localStorage.setItem(STORAGE_KEYS.calendarViewMode, mode);
    // No date: it lies on its reminder's local day, 12 March in Tokyo and 11 March in Los Angeles.
    host.list = [todo("r", { text: "提醒的", remindAt: "2026-03-12T06:30:00Z" })];
    await showWindow();
    process.env.TZ = "America/Los_Angeles";
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    const cell = (key: string) => document.querySelector<HTMLElement>(`[data-calendar-day="${key}"]`);
    if (mode === "month") {
      const cells = [...document.querySelectorAll<HTMLElement>("[data-calendar-day]")];
      expect(cells[0]).toHaveAttribute("data-calendar-day", "2026-02-23");
      expect(cells.slice(0, 8).map((c) => c.querySelector("span")!.textContent)).toEqual(["23", "24", "25", "26", "27", "28", "1", "2"]);
      expect(cell("2026-03-01")).not.toHaveClass("opacity-50");
      expect(document.querySelector('[data-calendar-bar="r"]')?.closest("[data-calendar-day]")).toHaveAttribute("data-calendar-day", "2026-03-11");
    } else if (mode === "week") {
      expect(cell("2026-03-11")).toHaveAccessibleName(/提醒的/);
      expect(cell("2026-03-12")).not.toHaveAccessibleName(/提醒的/);
      expect(cell("2026-03-12")).toHaveTextContent(/^12/);
    } else {
      const march = document.querySelector('[data-calendar-year-month="3"]')!;
      expect([...march.querySelectorAll("[data-calendar-year-day]")].map((d) => d.textContent).slice(0, 3)).toEqual(["1", "2", "3"]);
      expect(document.querySelector('[data-calendar-year-day="2026-03-11"]')).toHaveAttribute("title", "2026-03-11（有 1 条待办）");
      expect(document.querySelector('[data-calendar-year-day="2026-03-12"]')).toHaveAttribute("title", "2026-03-12");
    }
  });
});
