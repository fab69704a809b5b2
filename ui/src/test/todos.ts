// Todo records for tests: every field filled, overridable per case.
import type { TodoItem } from "../lib/todoDates";

export function todo(id: string, fields: Partial<TodoItem> = {}): TodoItem {
  return {
    id,
    text: id,
    done: false,
    pinned: false,
    parentId: null,
    completedAt: null,
    manualOrder: 0,
    remindAt: null,
    date: null,
    endDate: null,
    todayDismissed: false,
    color: null,
    remindRepeat: "none",
    group: "",
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    ...fields,
  };
}
