import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { changeLocale, i18n, initI18n } from "../../i18n";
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
    const keys = ["calendar.prevYear", "calendar.prevMonth", "calendar.nextMonth", "calendar.nextYear", "calendar.switchView", "calendar.search", "calendar.capsule", "calendar.maximize", "common.close"];
    for (const key of keys) expect(screen.getByRole("button", { name: i18n.t(key) })).toBeInTheDocument();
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
