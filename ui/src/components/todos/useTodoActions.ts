// What the todo menus do to their targets (the todo, or every selected one): set or
// clear the reminder, pin, move to a group or out of it, delete. An action on more
// than one selected todo ends selection mode.

import { moveTodosToGroup } from "../../api/todoGroups";
import { deleteTodo, prepareReminderNotifications, type TodoItem, type UpdateTodoRequest } from "../../api/todos";
import { outermostTodos } from "../../lib/todoRows";

interface ActionDeps {
  todosRef: { readonly current: readonly TodoItem[] };
  update(id: string, request: UpdateTodoRequest, quiet?: boolean): Promise<void>;
  endSelection?: () => void;
  bumpGroups(): void;
  fail(error: unknown): void;
}

export function useTodoActions({ todosRef, update, endSelection, bumpGroups, fail }: ActionDeps) {
  const endSelectionAfter = (targets: readonly string[]) => {
    if (targets.length > 1) endSelection?.();
  };
  const deleteEach = async (ids: readonly string[]) => {
    for (const id of ids) {
      try {
        await deleteTodo(id);
      } catch (error) {
        fail(error);
        return;
      }
    }
  };
  return {
    deleteEach,
    setReminderOf: async (targets: string[], time: string, rule: string) => {
      void prepareReminderNotifications();
      endSelectionAfter(targets);
      for (const id of targets) await update(id, { remindAt: time, remindRepeat: rule });
    },
    clearReminderOf: async (targets: string[]) => {
      endSelectionAfter(targets);
      for (const id of targets) await update(id, { remindAt: "", remindRepeat: "none" });
    },
    setPinnedOf: async (targets: string[], pinned: boolean) => {
      endSelectionAfter(targets);
      for (const id of targets) await update(id, { pinned });
    },
    moveToGroup: (targets: string[], group: string) => {
      endSelectionAfter(targets);
      void moveTodosToGroup(targets, group, todosRef.current).then(bumpGroups);
    },
    ungroup: (targets: string[]) => {
      endSelectionAfter(targets);
      void (async () => {
        for (const id of targets) await update(id, { group: "" }, true);
      })();
    },
    remove: async (targets: string[]) => {
      endSelectionAfter(targets);
      await deleteEach(outermostTodos(todosRef.current, targets));
    },
  };
}

export type TodoActions = ReturnType<typeof useTodoActions>;
