import { act, fireEvent, render } from "@testing-library/react";
import { beforeAll, beforeEach, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import type { TodoItem } from "../lib/todoDates";
import { todo } from "../test/todos";

// The host's todos behind the bridge, and the editor's target events as the calendar sends them.
const host = vi.hoisted(() => ({
  list: [] as TodoItem[],
  retarget: (_target: unknown) => {},
  closed: 0,
  // Holds back the answer to todos_update until the test lets it go.
  updateAnswered: null as Promise<void> | null,
}));
vi.mock("../bridge", () => ({
  currentWindow: { close: async () => void host.closed++, startDragging: async () => undefined },
  listen: vi.fn(async (_event: string, handler: (target: unknown) => void) => {
    host.retarget = handler;
    return () => undefined;
  }),
  invoke: vi.fn(async (command: string, args: { id?: string }) => {
    if (command === "todos_list") return host.list.map((t) => ({ ...t }));
    if (command === "todos_update") {
      await host.updateAnswered;
      return host.list.find((t) => t.id === args.id);
    }
    return null;
  }),
}));

import { CalendarTodoEditorWindow } from "./CalendarTodoEditorWindow";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.closed = 0;
  host.updateAnswered = null;
  host.list = [todo("rent", { text: "交房租", date: "2026-03-10" }), todo("walk", { text: "散步", date: "2026-03-12" })];
});

const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const text = () => document.querySelector<HTMLTextAreaElement>("[data-editor-text]")?.value;

test("the form keeps what was typed when the calendar opens the same todo again, and shows another todo afresh", async () => {
  render(<CalendarTodoEditorWindow date="2026-03-10" todoId="rent" />);
  await settle();
  fireEvent.change(document.querySelector("[data-editor-text]")!, { target: { value: "交房租和水费" } });
  // The same bar opened again (a second double click, or "编辑" in its menu).
  act(() => host.retarget({ date: "2026-03-10", todoId: "rent", endDate: null }));
  await settle();
  expect(text()).toBe("交房租和水费");
  act(() => host.retarget({ date: "2026-03-12", todoId: "walk", endDate: null }));
  await settle();
  expect(text()).toBe("散步");
});

test("a save that ends after the calendar pointed the editor at another todo leaves the window open on that todo", async () => {
  render(<CalendarTodoEditorWindow date="2026-03-10" todoId="rent" />);
  await settle();
  fireEvent.change(document.querySelector("[data-editor-text]")!, { target: { value: "交房租和水费" } });
  let answer = () => {};
  host.updateAnswered = new Promise((r) => (answer = r));
  await act(async () => void (await new Promise((r) => setTimeout(r, 750))));
  fireEvent.click(document.querySelector("[data-editor-save]")!);
  act(() => host.retarget({ date: "2026-03-12", todoId: "walk", endDate: null }));
  await settle();
  await act(async () => answer());
  await settle();
  expect(host.closed).toBe(0);
  expect(text()).toBe("散步");
});
