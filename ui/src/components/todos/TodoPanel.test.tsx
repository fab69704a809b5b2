import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { TodoItem } from "../../lib/todoDates";
import { todo } from "../../test/todos";

const host = vi.hoisted(() => ({ added: [] as Array<[string, string | null, string | null]>, list: [] as TodoItem[] }));

vi.mock("../../api/todos", () => ({
  listTodos: vi.fn(async () => host.list),
  addTodo: vi.fn(async (text: string, parentId: string | null, date: string | null): Promise<TodoItem> => {
    host.added.push([text, parentId, date]);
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

import { TodoPanel } from "./TodoPanel";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.added = [];
  host.list = [];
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
