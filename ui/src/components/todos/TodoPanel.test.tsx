import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { i18n, initI18n } from "../../i18n";
import { subscribeToasts } from "../../lib/toast";
import type { TodoItem } from "../../lib/todoDates";
import { todo } from "../../test/todos";

const host = vi.hoisted(() => ({
  added: [] as Array<[string, string | null, string | null]>,
  list: [] as TodoItem[],
  /** What every command that reads todos.json fails with, when set. */
  fileError: null as unknown,
  /** An add waits for this before it answers, when set (a busy host). */
  addGate: null as Promise<void> | null,
}));

vi.mock("../../api/todos", () => ({
  listTodos: vi.fn(async () => {
    if (host.fileError) throw host.fileError;
    return host.list;
  }),
  addTodo: vi.fn(async (text: string, parentId: string | null, date: string | null): Promise<TodoItem> => {
    if (host.fileError) throw host.fileError;
    host.added.push([text, parentId, date]);
    if (host.addGate) await host.addGate;
    const { todo: make } = await import("../../test/todos");
    return make(`t${host.added.length}`, { text, parentId, date });
  }),
  updateTodo: vi.fn(),
  deleteTodo: vi.fn(),
  reorderTodos: vi.fn(),
  createNextRepeatInstance: vi.fn(),
  openReminderPicker: vi.fn(),
  prepareReminderNotifications: vi.fn(async () => undefined),
  toggleTodoTileWindow: vi.fn(),
}));
vi.mock("../../api/todoGroups", () => ({ addTodoGroup: vi.fn(), removeTodoGroup: vi.fn(), renameTodoGroup: vi.fn(), moveTodosToGroup: vi.fn() }));
vi.mock("../../api/prefsMirror", () => ({ pullUiPrefs: vi.fn(async () => undefined), pushUiPrefs: vi.fn(async () => undefined) }));
vi.mock("../../api/mainWindow", () => ({ toggleCalendarWindow: vi.fn() }));
vi.mock("../../bridge", () => ({ listen: vi.fn(async () => () => undefined) }));
// Counts the rows drawn: each row marks its text's search matches once per drawing.
const drawn = vi.hoisted(() => ({ rows: 0 }));
vi.mock("../../lib/searchMarks", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../lib/searchMarks")>();
  return {
    ...actual,
    highlightMatches: (...args: Parameters<typeof actual.highlightMatches>) => {
      drawn.rows++;
      return actual.highlightMatches(...args);
    },
  };
});

import { TodoPanel } from "./TodoPanel";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.added = [];
  host.list = [];
  host.fileError = null;
  host.addGate = null;
});
afterEach(() => vi.useRealTimers());

describe("a todo panel left open past midnight", () => {
  const pastMidnight = async () => {
    vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(new Date(2026, 2, 5, 23, 59, 50));
    render(<TodoPanel />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  };
  const shownTexts = () => Array.from(document.querySelectorAll("[data-todo-text]")).map((el) => el.textContent);

  test("shows the next day's todos in its today group once the day begins", async () => {
    localStorage.setItem("zindle:todo-group-filter:v1", JSON.stringify("__today__"));
    host.list = [todo("m", { text: "晨会", date: "2026-03-06" })];
    await pastMidnight();
    expect(shownTexts()).toEqual([]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(20_000)));
    expect(shownTexts()).toEqual(["晨会"]);
  });

  test("dates a new todo by the day it is added", async () => {
    await pastMidnight();
    await act(async () => void (await vi.advanceTimersByTimeAsync(20_000)));
    fireEvent.click(document.querySelector("[data-todo-new]")!);
    const field = document.querySelector("[data-todo-create-input]")!;
    fireEvent.change(field, { target: { value: "买早餐" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(host.added).toEqual([["买早餐", null, "2026-03-06"]]);
  });
});

describe("the todo panel from the keyboard", () => {
  const showPanel = async () => {
    render(<TodoPanel />);
    await act(async () => {});
  };

  test("a row's menu is a menu that takes the focus, moves it with the arrows, closes on Escape and gives it back", async () => {
    host.list = [todo("a", { text: "写周报" })];
    await showPanel();
    const row = document.querySelector<HTMLElement>('[data-todo-id="a"]')!;
    row.focus();
    fireEvent.contextMenu(row);
    const menu = screen.getByRole("menu");
    const items = within(menu).getAllByRole("menuitem");
    expect(items.length).toBeGreaterThan(2);
    expect(items[0]).toHaveFocus();
    fireEvent.keyDown(items[0], { key: "ArrowDown" });
    expect(items[1]).toHaveFocus();
    fireEvent.keyDown(items[1], { key: "ArrowUp" });
    fireEvent.keyDown(items[0], { key: "ArrowUp" });
    expect(items[items.length - 1]).toHaveFocus();
    fireEvent.keyDown(items[items.length - 1], { key: "Escape" });
    await act(async () => void (await new Promise((r) => setTimeout(r, 400))));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(row).toHaveFocus();
  });

  test("a reminder dialog opened from a row's menu keeps its focus when the menu has faded out", async () => {
    host.list = [todo("a", { text: "取快递" })];
    await showPanel();
    const row = document.querySelector<HTMLElement>('[data-todo-id="a"]')!;
    row.focus();
    fireEvent.contextMenu(row);
    fireEvent.click(document.querySelector('[data-todo-action="quick"]')!);
    const hour = document.querySelector<HTMLElement>('[data-quick-field="hour"]')!;
    expect(hour).toHaveFocus();
    await act(async () => void (await new Promise((r) => setTimeout(r, 400))));
    expect(hour).toHaveFocus();
  });

  test("Escape closes the quick-create card and puts the focus on the new button", async () => {
    await showPanel();
    const newButton = screen.getByRole("button", { name: "新建待办" });
    fireEvent.click(newButton);
    const field = screen.getByPlaceholderText("新待办");
    expect(field).toHaveFocus();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(document.querySelector("[data-todo-create]")).toBeNull();
    expect(newButton).toHaveFocus();
    expect(host.added).toEqual([]);
  });
});

describe("the group chip menu from the keyboard", () => {
  test("takes the focus on its first entry, and Escape closes it and gives the focus back", async () => {
    host.list = [todo("a", { text: "买菜", group: "家" })];
    render(<TodoPanel />);
    await act(async () => {});
    const chip = document.querySelector<HTMLElement>('[data-group-chip="name:家"]')!;
    chip.focus();
    fireEvent.contextMenu(chip);
    const menu = screen.getByRole("menu");
    expect(document.activeElement).toBe(within(menu).getAllByRole("menuitem")[0]);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(document.activeElement).toBe(chip);
  });
});

describe("a todos.json the host cannot parse", () => {
  const damaged = { code: "json", message: "missing field `createdAt` at line 3 column 5" };
  // Generous: the suite runs beside a full parallel load.
  const patient = { timeout: 10_000 };

  // The todo panel's texts read the same in every language.
  test.each([
    ["zh-CN", "待办文件 todos.json 已损坏"],
    ["en-US", "待办文件 todos.json 已损坏"],
    ["zh-HK", "待办文件 todos.json 已损坏"],
  ])("is named in %s in the panel and in a toast, at the first read and on an add", async (locale, named) => {
    await i18n.changeLanguage(locale);
    const toasts: string[] = [];
    const off = subscribeToasts((toast) => toasts.push(toast.message));
    try {
      host.fileError = damaged;
      render(<TodoPanel />);
      await waitFor(() => expect(document.querySelector("[data-todo-empty]")?.textContent).toContain(named), patient);
      await waitFor(() => expect(toasts).toHaveLength(1), patient);
      expect(toasts[0]).toContain(named);

      fireEvent.click(document.querySelector("[data-todo-new]")!);
      const field = document.querySelector("[data-todo-create-input]")!;
      fireEvent.change(field, { target: { value: "买早餐" } });
      fireEvent.keyDown(field, { key: "Enter" });
      await waitFor(() => expect(toasts).toHaveLength(2), patient);
      expect(toasts[1]).toContain(named);
      expect(toasts.join(" ")).not.toContain("missing field");
    } finally {
      off();
      await i18n.changeLanguage("zh-CN");
    }
  });
});

describe("a long todo list", () => {
  test("is not drawn again for each key typed in the quick-create card, nor when a row's menu opens", async () => {
    host.list = Array.from({ length: 50 }, (_, i) => todo(`t${i}`, { text: `待办 ${i}`, createdAt: `2026-01-01T00:00:${String(i).padStart(2, "0")}Z` }));
    render(<TodoPanel />);
    await act(async () => {});
    expect(document.querySelectorAll("[data-todo-id]")).toHaveLength(50);
    fireEvent.click(document.querySelector("[data-todo-new]")!);
    const field = document.querySelector("[data-todo-create-input]")!;
    const before = drawn.rows;
    for (const text of ["买", "买牛", "买牛奶"]) fireEvent.change(field, { target: { value: text } });
    expect(field).toHaveValue("买牛奶");
    expect(drawn.rows - before).toBe(0);
    fireEvent.contextMenu(document.querySelector('[data-todo-id="t3"]')!);
    expect(drawn.rows - before).toBe(0);
  });
});

describe("the quick-create card on a busy host", () => {
  test.each([
    ["完成 adds what was typed meanwhile and closes the card", true],
    ["Enter adds what was typed meanwhile and keeps the card open", false],
  ])("%s", async (_name, done) => {
    render(<TodoPanel />);
    await act(async () => {});
    let answer = () => {};
    host.addGate = new Promise((resolve) => (answer = resolve));
    fireEvent.click(document.querySelector("[data-todo-new]")!);
    const field = document.querySelector("[data-todo-create-input]")!;
    fireEvent.change(field, { target: { value: "打包" } });
    fireEvent.keyDown(field, { key: "Enter" });
    // Typed, and submitted, while the first add is still on its way.
    fireEvent.change(field, { target: { value: "打包退押金" } });
    if (done) fireEvent.click(document.querySelector("[data-todo-create-done]")!);
    else fireEvent.keyDown(field, { key: "Enter" });
    host.addGate = null;
    await act(async () => answer());
    expect(host.added.map(([text]) => text)).toEqual(["打包", "退押金"]);
    expect(document.querySelector("[data-todo-create]") === null).toBe(done);
    if (!done) expect(document.querySelector("[data-todo-create-input]")).toHaveValue("");
  });
});
