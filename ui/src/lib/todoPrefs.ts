// The todo panel's stored choices: sort, status filter, group filter, folded
// cards, group names and order, the quick reminder offset. Reads fall back to
// defaults on any bad value; writes ignore storage failures (lib/storage).

import { dispatchTodoGroupOrderChanged, dispatchTodoSortChanged } from "./domEvents";
import { quickOffsetOf, type QuickOffset } from "./reminders";
import { readJson, readString, readStringList, STORAGE_KEYS, writeJson, writeString, writeStringList } from "./storage";
import type { GroupFilter, StatusFilter, TodoSort } from "./todoRows";
import { appendToOrder, removeFromOrder, renameInOrder } from "./todoRows";

const SORTS: readonly TodoSort[] = ["created", "modified", "name", "manual"];

export function readTodoSort(): { sort: TodoSort; reverse: boolean } {
  const stored = readString(STORAGE_KEYS.todoSort);
  return {
    sort: SORTS.includes(stored as TodoSort) ? (stored as TodoSort) : "created",
    reverse: readString(STORAGE_KEYS.todoSortAsc) === "1",
  };
}

export function writeTodoSort(sort: TodoSort, reverse: boolean): void {
  writeString(STORAGE_KEYS.todoSort, sort);
  writeString(STORAGE_KEYS.todoSortAsc, reverse ? "1" : "0");
  dispatchTodoSortChanged();
}

export function readStatusFilter(): StatusFilter {
  const v = readString(STORAGE_KEYS.todoFilter);
  return v === "done" || v === "all" ? v : "active";
}

export const writeStatusFilter = (v: StatusFilter) => writeString(STORAGE_KEYS.todoFilter, v);

export function readGroupFilter(): GroupFilter {
  const v = readJson(STORAGE_KEYS.todoGroupFilter);
  return typeof v === "string" ? v : null;
}

export const writeGroupFilter = (v: GroupFilter) => writeJson(STORAGE_KEYS.todoGroupFilter, v);

export const readCollapsed = () => new Set(readStringList(STORAGE_KEYS.todoCollapsed));
export const writeCollapsed = (ids: ReadonlySet<string>) => writeStringList(STORAGE_KEYS.todoCollapsed, [...ids]);

export const readTodoGroups = () => readStringList(STORAGE_KEYS.todoGroups);
export const readTodoGroupOrder = () => readStringList(STORAGE_KEYS.todoGroupOrder);

/** Writes the order when it changed, then tells the windows' panels. Returns whether it wrote. */
function writeOrderIfChanged(next: readonly string[]): boolean {
  const before = readTodoGroupOrder();
  if (before.length === next.length && before.every((n, i) => n === next[i])) return false;
  writeTodoGroupOrder(next);
  return true;
}

/** Stores the order and announces it; the caller pushes the interface preferences. */
export function writeTodoGroupOrder(order: readonly string[]): void {
  writeStringList(STORAGE_KEYS.todoGroupOrder, order);
  dispatchTodoGroupOrderChanged();
}

export const appendTodoGroupOrder = (name: string) => writeOrderIfChanged(appendToOrder(readTodoGroupOrder(), name));
export const removeTodoGroupOrder = (name: string) => writeOrderIfChanged(removeFromOrder(readTodoGroupOrder(), name));
export const renameTodoGroupOrder = (oldName: string, newName: string) =>
  writeOrderIfChanged(renameInOrder(readTodoGroupOrder(), oldName, newName));

export const writeTodoGroups = (names: readonly string[]) => writeStringList(STORAGE_KEYS.todoGroups, names);

/** Marks a group removed: on the removed list, off the names and the order. */
export function markTodoGroupRemoved(name: string): void {
  writeStringList(STORAGE_KEYS.todoGroupsRemoved, appendToOrder(readStringList(STORAGE_KEYS.todoGroupsRemoved), name));
  writeTodoGroups(readTodoGroups().filter((n) => n !== name));
}

export function unmarkTodoGroupRemoved(name: string): void {
  writeStringList(STORAGE_KEYS.todoGroupsRemoved, removeFromOrder(readStringList(STORAGE_KEYS.todoGroupsRemoved), name));
}

export const readQuickReminderOffset = (): QuickOffset => quickOffsetOf(readJson(STORAGE_KEYS.todoQuickReminder));
export const writeQuickReminderOffset = (o: QuickOffset) => writeJson(STORAGE_KEYS.todoQuickReminder, o);
