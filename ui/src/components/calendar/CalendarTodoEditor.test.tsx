import { act, fireEvent, render } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { TodoItem } from "../../lib/todoDates";
import { todo } from "../../test/todos";

const host = vi.hoisted(() => ({ list: [] as TodoItem[], deleted: [] as string[], updates: [] as Array<[string, unknown]> }));

vi.mock("../../api/todos", () => ({
  listTodos: vi.fn(async () => host.list),
  updateTodo: vi.fn(async (id: string, request: unknown) => {
    host.updates.push([id, request]);
    return host.list.find((t) => t.id === id);
  }),
  addTodo: vi.fn(async (text: string, parentId: string | null) => todo(`new-${text}`, { text, parentId })),
  deleteTodo: vi.fn(async (id: string) => void host.deleted.push(id)),
}));

import { CalendarTodoEditor } from "./CalendarTodoEditor";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.deleted = [];
  host.updates = [];
});

/** Waits out the guard against the double click that opened the form, then saves. */
async function save(container: HTMLElement) {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 750));
  });
  await act(async () => {
    fireEvent.click(container.querySelector("[data-editor-save]")!);
  });
}

describe("saving an edited todo's subtasks", () => {
  const parent = todo("p", { text: "搬家", date: "2026-03-03" });
  const kept = todo("s1", { text: "打包", parentId: "p" });
  const removed = todo("s2", { text: "退租", parentId: "p" });
  // Added under the todo in the main window while the editor was open.
  const elsewhere = todo("s3", { text: "订车", parentId: "p" });

  test("deletes the rows the user removed and leaves a subtask added meanwhile in another window", async () => {
    host.list = [parent, kept, removed, elsewhere];
    const done = vi.fn();
    const view = render(<CalendarTodoEditor date="2026-03-03" todo={parent} subtasks={[kept, removed]} spanEnd={null} onDone={done} onCancel={() => {}} />);
    const rows = view.container.querySelectorAll("[data-editor-subtask]");
    expect(rows).toHaveLength(2);
    // The remove button beside the second row.
    fireEvent.click(rows[1].parentElement!.querySelector("button")!);
    await save(view.container);
    expect(done).toHaveBeenCalled();
    expect(host.deleted).toEqual(["s2"]);
  });

  test("sends only what the form changed, so an edit made meanwhile in another window stays", async () => {
    // The form opened on these; the main window then renamed the todo and its first subtask.
    host.list = [{ ...parent, text: "搬新家" }, { ...kept, text: "打包行李" }];
    const view = render(<CalendarTodoEditor date="2026-03-03" todo={parent} subtasks={[kept]} spanEnd={null} onDone={() => {}} onCancel={() => {}} />);
    fireEvent.click(view.container.querySelector('[data-editor-color="#ef4444"]')!);
    await save(view.container);
    expect(host.updates).toEqual([["p", { color: "#ef4444" }]]);
  });
});
