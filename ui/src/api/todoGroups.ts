// The group actions of the todo panel: the names and order live in local storage
// and follow the data through ui-prefs.json (pushUiPrefs); the todos' own `group`
// is changed with one request each, failures ignored.

import { pushUiPrefs } from "./prefsMirror";
import { updateTodo, type TodoItem } from "./todos";
import {
  appendTodoGroupOrder,
  markTodoGroupRemoved,
  readTodoGroups,
  removeTodoGroupOrder,
  renameTodoGroupOrder,
  unmarkTodoGroupRemoved,
  writeTodoGroups,
} from "../lib/todoPrefs";
import { descendantsOf } from "../lib/todoRows";

const regroup = async (ids: Iterable<string>, group: string) => {
  for (const id of ids) await updateTodo(id, { group }).catch(() => undefined);
};

/** Adds a trimmed, new group name; false when it is empty or exists. */
export function addTodoGroup(raw: string): boolean {
  const name = raw.trim();
  if (name === "" || readTodoGroups().includes(name)) return false;
  unmarkTodoGroupRemoved(name);
  writeTodoGroups([...readTodoGroups(), name]);
  appendTodoGroupOrder(name);
  void pushUiPrefs({ todoGroups: [name] });
  return true;
}

export async function removeTodoGroup(name: string, todos: readonly TodoItem[]): Promise<void> {
  writeTodoGroups(readTodoGroups().filter((n) => n !== name));
  markTodoGroupRemoved(name);
  removeTodoGroupOrder(name);
  void pushUiPrefs();
  await regroup(todos.filter((t) => t.group === name).map((t) => t.id), "");
}

/** "exists" when the new name is taken (nothing changes), "unchanged" for an empty or equal name. */
export async function renameTodoGroup(oldName: string, raw: string, todos: readonly TodoItem[]): Promise<"renamed" | "exists" | "unchanged"> {
  const name = raw.trim();
  if (name === "" || name === oldName) return "unchanged";
  const names = readTodoGroups();
  if (names.includes(name) || todos.some((t) => t.group === name)) return "exists";
  writeTodoGroups(names.includes(oldName) ? names.map((n) => (n === oldName ? name : n)) : [...names, name]);
  renameTodoGroupOrder(oldName, name);
  unmarkTodoGroupRemoved(name);
  void pushUiPrefs({ todoGroups: [name], renamedTodoGroups: [[oldName, name]] });
  await regroup(todos.filter((t) => t.group === oldName).map((t) => t.id), name);
  return "renamed";
}

/** Moves the todos and all their descendants to a group (added first when new). */
export async function moveTodosToGroup(ids: readonly string[], group: string, todos: readonly TodoItem[]): Promise<void> {
  if (group !== "") addTodoGroup(group);
  await regroup(descendantsOf(todos, ids), group);
}
