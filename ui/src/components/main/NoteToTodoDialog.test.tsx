import { act, fireEvent, render } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import { recordToasts } from "../../test/toasts";

const host = vi.hoisted(() => ({
  notes: {} as Record<string, { title: string; content: string }>,
  added: [] as [string, string | null, string | null][],
}));

vi.mock("../../api/commands", () => ({
  notesGet: vi.fn(async (id: string) => ({ id, ...host.notes[id] })),
}));
vi.mock("../../api/mainWindow", () => ({
  todosList: vi.fn(async () => []),
  todosAdd: vi.fn(async (text: string, parentId: string | null, date: string | null) => {
    host.added.push([text, parentId, date]);
    return { id: `t${host.added.length}`, text, group: "" };
  }),
  todosUpdate: vi.fn(async () => ({})),
}));

import { NoteToTodoDialog, type TodoSource } from "./NoteToTodoDialog";

const toasts = recordToasts();
beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.added = [];
  host.notes = {
    a: { title: "  ", content: "<p>一</p><p> </p><p>二</p>" },
    b: { title: "乙", content: "<p>三</p>" },
  };
});

const two = (n: number) => String(n).padStart(2, "0");
const now = new Date();
const today = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;

describe("NoteToTodoDialog", () => {
  // Both notices are toasts of the default kind, which is error.
  test.each<[string, TodoSource, [string, string | null, string | null][], string, boolean]>([
    ["selected text becomes one todo", { kind: "text", text: "买牛奶" }, [["买牛奶", null, today]], "已转为待办", false],
    [
      "notes become main todos with their lines as subtasks",
      { kind: "notes", ids: ["a", "b"], clickedId: "a", title: "甲" },
      [
        ["甲", null, today],
        ["一", "t1", today],
        ["二", "t1", today],
        ["乙", null, today],
        ["三", "t4", today],
      ],
      "已转为待办，3 条子待办",
      true,
    ],
  ])("%s", async (_label, source, added, notice, endsSelection) => {
    const onClose = vi.fn();
    const onDone = vi.fn();
    const onScrollTodo = vi.fn();
    render(<NoteToTodoDialog source={source} onClose={onClose} onDone={onDone} onScrollTodo={onScrollTodo} />);
    await act(async () => {
      fireEvent.click(document.querySelector("[data-note-todo-confirm]")!);
    });
    await vi.waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.added).toEqual(added);
    expect(onScrollTodo).toHaveBeenCalledWith("t1");
    expect(onDone).toHaveBeenCalledTimes(endsSelection ? 1 : 0);
    expect(toasts.map((t) => [t.message, t.type])).toEqual([[notice, "error"]]);
  });
});
