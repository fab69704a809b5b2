// The merge rules of the preferences mirror: the five name lists of the local
// storage against the `prefs` member of the data directory's ui-prefs.json. Pure
// functions over plain lists; the mirror that reads and writes the file through the
// host is in api/prefsMirror.ts.

import { STORAGE_KEYS } from "./storage";

export interface UiPrefLists {
  categoryOrder: string[];
  todoGroups: string[];
  todoGroupOrder: string[];
  todoGroupsRemoved: string[];
  categoryRemoved: string[];
}

/** The member order of `prefs` in the file. */
export const UI_PREF_MEMBERS = [
  "categoryOrder",
  "todoGroups",
  "todoGroupOrder",
  "todoGroupsRemoved",
  "categoryRemoved",
] as const satisfies readonly (keyof UiPrefLists)[];

/** The local-storage key of each member. */
export const UI_PREF_KEYS: Record<keyof UiPrefLists, string> = {
  categoryOrder: STORAGE_KEYS.categoryOrder,
  todoGroups: STORAGE_KEYS.todoGroups,
  todoGroupOrder: STORAGE_KEYS.todoGroupOrder,
  todoGroupsRemoved: STORAGE_KEYS.todoGroupsRemoved,
  categoryRemoved: STORAGE_KEYS.categoryRemoved,
};

/** The order in which the fingerprint visits the lists (the storage key order). */
const FINGERPRINT_ORDER: readonly (keyof UiPrefLists)[] = [
  "categoryOrder",
  "categoryRemoved",
  "todoGroups",
  "todoGroupOrder",
  "todoGroupsRemoved",
];

/** The first list as it stands, then each non-empty member of the second not yet present. */
export function unionStrings(first: readonly string[], second: readonly string[]): string[] {
  const out = [...first];
  const seen = new Set(first);
  for (const name of second) {
    if (name !== "" && !seen.has(name)) {
      out.push(name);
      seen.add(name);
    }
  }
  return out;
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];

/**
 * The lists held by the text of ui-prefs.json, or null when the text is not JSON or its
 * `prefs` is not an object. A root without `prefs` (or with null) reads as empty lists.
 */
export function parseUiPrefsFile(text: string): UiPrefLists | null {
  let root: unknown;
  try {
    root = JSON.parse(text);
  } catch {
    return null;
  }
  let prefs: unknown = {};
  if (root !== null && typeof root === "object" && !Array.isArray(root) && "prefs" in root) {
    prefs = (root as { prefs: unknown }).prefs ?? {};
  }
  if (prefs === null || typeof prefs !== "object" || Array.isArray(prefs)) return null;
  const p = prefs as Record<string, unknown>;
  return {
    categoryOrder: strings(p.categoryOrder),
    todoGroups: strings(p.todoGroups),
    todoGroupOrder: strings(p.todoGroupOrder),
    todoGroupsRemoved: strings(p.todoGroupsRemoved),
    categoryRemoved: strings(p.categoryRemoved),
  };
}

/**
 * The local lists after merging the file's: every list is the union of both, and
 * removal wins over presence (a removed group leaves the groups and the group order,
 * a removed category leaves the category order).
 */
export function mergeUiPrefs(local: UiPrefLists, file: UiPrefLists): UiPrefLists {
  const todoGroupsRemoved = unionStrings(local.todoGroupsRemoved, file.todoGroupsRemoved);
  const categoryRemoved = unionStrings(local.categoryRemoved, file.categoryRemoved);
  const removedGroups = new Set(todoGroupsRemoved);
  const removedCategories = new Set(categoryRemoved);
  return {
    categoryOrder: unionStrings(local.categoryOrder, file.categoryOrder).filter((n) => !removedCategories.has(n)),
    todoGroups: unionStrings(local.todoGroups, file.todoGroups).filter((n) => !removedGroups.has(n)),
    todoGroupOrder: unionStrings(local.todoGroupOrder, file.todoGroupOrder).filter((n) => !removedGroups.has(n)),
    todoGroupsRemoved,
    categoryRemoved,
  };
}

/**
 * Each list's members joined by NUL, the five results in key order; the lists are kept
 * apart by U+0001 so that a name moving from one list to the next changes the print.
 */
export function uiPrefsFingerprint(lists: UiPrefLists): string {
  return FINGERPRINT_ORDER.map((member) => lists[member].join("\u0000")).join("\u0001");
}

/** The text written to ui-prefs.json: an object with the single member `prefs`. */
export function uiPrefsFileText(lists: UiPrefLists): string {
  const prefs: Record<string, string[]> = {};
  for (const member of UI_PREF_MEMBERS) prefs[member] = lists[member];
  return JSON.stringify({ prefs });
}

/**
 * Names found in the stored order first, by their first position in it; the others
 * after them, compared as locale-aware text.
 */
export function sortByStoredOrder(names: readonly string[], order: readonly string[]): string[] {
  const position = new Map<string, number>();
  order.forEach((name, i) => {
    if (!position.has(name)) position.set(name, i);
  });
  return [...names].sort((a, b) => {
    const pa = position.get(a);
    const pb = position.get(b);
    if (pa !== undefined && pb !== undefined) return pa - pb;
    if (pa !== undefined) return -1;
    if (pb !== undefined) return 1;
    return a.localeCompare(b);
  });
}

/** The host's categories, then stored-order names it does not list, minus the removed ones. */
export function visibleCategories(host: readonly string[], order: readonly string[], removed: readonly string[]): string[] {
  const hidden = new Set(removed);
  return unionStrings([...host], order).filter((name) => !hidden.has(name));
}
