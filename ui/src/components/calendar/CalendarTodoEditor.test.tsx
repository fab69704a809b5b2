import { act, fireEvent, render } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { TodoItem } from "../../lib/todoDates";
import { todo } from "../../test/todos";

const host = vi.hoisted(() => ({ list: [] as TodoItem[], deleted: [] as string[] }));

vi.mock("../../api/todos", () => ({
  listTodos: vi.fn(async () => host.list),
  updateTodo: vi.fn(async (id: string) => host.list.find((t) => t.id === id)),
  addTodo: vi.fn(async (text: string, parentId: string | null) => todo(`new-${text}`, { text, parentId })),
  deleteTodo: vi.fn(async (id: string) => void host.deleted.push(id)),
}));

import { CalendarTodoEditor } from "./CalendarTodoEditor";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.deleted = [];
});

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
    await act(async () => {
      await new Promise((r) => setTimeout(r, 750));
    });
    await act(async () => {
      fireEvent.click(view.container.querySelector("[data-editor-save]")!);
    });
    expect(done).toHaveBeenCalled();
    expect(host.deleted).toEqual(["s2"]);
  });
});
