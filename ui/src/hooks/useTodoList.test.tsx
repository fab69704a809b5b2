import { act, renderHook } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import type { TodoItem } from "../lib/todoDates";
import { todo } from "../test/todos";

const host = vi.hoisted(() => ({
  reads: [] as Array<(list: TodoItem[]) => void>,
  handlers: new Map<string, () => void>(),
}));

vi.mock("../api/todos", () => ({
  listTodos: vi.fn(() => new Promise<TodoItem[]>((resolve) => host.reads.push(resolve))),
}));
vi.mock("../bridge", () => ({
  listen: vi.fn(async (event: string, handler: () => void) => {
    host.handlers.set(event, handler);
    return () => undefined;
  }),
}));

import { useTodoList } from "./useTodoList";

test("a burst of todos-changed while a read runs is read once more after it, and the last read is shown", async () => {
  const { result } = renderHook(() => useTodoList());
  await act(async () => {});
  expect(host.reads).toHaveLength(1);
  const changed = host.handlers.get("todos-changed")!;
  for (let i = 0; i < 200; i++) changed();
  expect(host.reads).toHaveLength(1);
  await act(async () => host.reads[0]([todo("a")]));
  expect(result.current.todos.map((t) => t.id)).toEqual(["a"]);
  expect(result.current.loaded).toBe(true);
  expect(host.reads).toHaveLength(2);
  await act(async () => host.reads[1]([todo("a"), todo("b")]));
  expect(result.current.todos.map((t) => t.id)).toEqual(["a", "b"]);
  // Nothing announced since: no further read, and the next change reads again.
  expect(host.reads).toHaveLength(2);
  act(() => changed());
  expect(host.reads).toHaveLength(3);
});
