// Category and todo-group names kept in the local lists (order and removed names),
// each change mirrored to ui-prefs.json.

import { categoriesListRaw } from "./commands";
import { pullUiPrefs, pushUiPrefs } from "./prefsMirror";
import { readStringList, STORAGE_KEYS, writeStringList } from "../lib/storage";
import { visibleCategories } from "../lib/uiPrefs";

export { sortByStoredOrder } from "../lib/uiPrefs";

/** The host's categories, then names of the stored order it lacks, minus the removed ones. */
export function listCategories(): Promise<string[]> {
  return categoriesFromAnswer(categoriesListRaw());
}

/** listCategories of a host answer already asked for; the local lists are read once it has come. */
export async function categoriesFromAnswer(answer: Promise<string[]>): Promise<string[]> {
  const host = await answer;
  return visibleCategories(
    host,
    readStringList(STORAGE_KEYS.categoryOrder).filter((n) => n !== ""),
    readStringList(STORAGE_KEYS.categoryRemoved),
  );
}

export function markCategoryRemoved(name: string): Promise<void> {
  if (name === "") return Promise.resolve();
  const removed = readStringList(STORAGE_KEYS.categoryRemoved);
  if (!removed.includes(name)) writeStringList(STORAGE_KEYS.categoryRemoved, [...removed, name]);
  const order = readStringList(STORAGE_KEYS.categoryOrder);
  writeStringList(STORAGE_KEYS.categoryOrder, order.filter((n) => n !== name));
  return pushUiPrefs();
}

/** Shows a removed category again, here and in the mirrored file. */
export function unmarkCategoryRemoved(name: string): Promise<void> {
  const removed = readStringList(STORAGE_KEYS.categoryRemoved);
  writeStringList(STORAGE_KEYS.categoryRemoved, removed.filter((n) => n !== name));
  const order = readStringList(STORAGE_KEYS.categoryOrder);
  if (!order.includes(name)) writeStringList(STORAGE_KEYS.categoryOrder, [...order, name]);
  return pushUiPrefs({ categories: [name] });
}

export function renameInCategoryOrder(oldName: string, newName: string): Promise<void> {
  const order = readStringList(STORAGE_KEYS.categoryOrder);
  if (oldName === "" || newName === "" || oldName === newName || !order.includes(oldName)) return Promise.resolve();
  writeStringList(STORAGE_KEYS.categoryOrder, order.map((n) => (n === oldName ? newName : n)));
  return pushUiPrefs({ renamedCategories: [[oldName, newName]] });
}

/** Stores a new category order (display order of the category blocks). */
export function writeCategoryOrder(order: readonly string[]): Promise<void> {
  writeStringList(STORAGE_KEYS.categoryOrder, order);
  return pushUiPrefs();
}

export function markTodoGroupRemoved(name: string): Promise<void> {
  const removed = readStringList(STORAGE_KEYS.todoGroupsRemoved);
  if (!removed.includes(name)) writeStringList(STORAGE_KEYS.todoGroupsRemoved, [...removed, name]);
  writeStringList(STORAGE_KEYS.todoGroups, readStringList(STORAGE_KEYS.todoGroups).filter((n) => n !== name));
  writeStringList(STORAGE_KEYS.todoGroupOrder, readStringList(STORAGE_KEYS.todoGroupOrder).filter((n) => n !== name));
  return pushUiPrefs();
}

/**
 * Lets a removed todo group show again, here and in the mirrored file. The file is
 * pulled first, so a removal made on another device is found and undone too.
 */
export async function unmarkTodoGroupRemoved(name: string): Promise<void> {
  await pullUiPrefs();
  const removed = readStringList(STORAGE_KEYS.todoGroupsRemoved);
  if (!removed.includes(name)) return;
  writeStringList(STORAGE_KEYS.todoGroupsRemoved, removed.filter((n) => n !== name));
  await pushUiPrefs({ todoGroups: [name] });
}
