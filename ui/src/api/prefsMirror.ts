// The preferences mirror: the five name lists of the shared local storage kept in
// step with the data directory's ui-prefs.json, which sync carries between devices.
// Pull merges the file into the local lists (unions, removal wins); push pulls, then
// writes the local lists whole. Pushes of one window run one after another.
//
// Un-removing a name (a category or todo group created again) must also take it out
// of the file's removed list, or the next pull would remove it again; likewise a
// renamed category must leave the file's order, or the push's own pull would bring
// the old name back as an empty category. A renamed todo group goes further: its old
// name is marked removed, or another device's lists would bring it back everywhere
// as an empty group. The push that follows such a change is told which names to
// forget.

import { uiPrefsRead, uiPrefsWrite } from "./commands";
import { readStringList, STORAGE_KEYS, writeJson, writeStringList } from "../lib/storage";
import {
  mergeUiPrefs,
  parseUiPrefsFile,
  UI_PREF_KEYS,
  UI_PREF_MEMBERS,
  uiPrefsFileText,
  uiPrefsFingerprint,
  unionStrings,
  type UiPrefLists,
} from "../lib/uiPrefs";

export function readLocalPrefLists(): UiPrefLists {
  const lists = {} as UiPrefLists;
  for (const member of UI_PREF_MEMBERS) lists[member] = readStringList(UI_PREF_KEYS[member]);
  return lists;
}

function writeLocalPrefLists(lists: UiPrefLists): void {
  for (const member of UI_PREF_MEMBERS) writeStringList(UI_PREF_KEYS[member], lists[member]);
}

/** Merges ui-prefs.json into the local lists; every failure ends the pull silently. */
export async function pullUiPrefs(): Promise<void> {
  try {
    const text = await uiPrefsRead();
    const file = parseUiPrefsFile(text ?? "null");
    if (!file) return;
    writeLocalPrefLists(mergeUiPrefs(readLocalPrefLists(), file));
  } catch {
    // the file stays as it is; the next push or reconcile tries again
  }
}

/**
 * Names to settle after the push's pull: un-removed names leave the removed lists and
 * are listed again, renamed categories leave the order, renamed todo groups the lists.
 */
export interface RestoredNames {
  categories?: readonly string[];
  todoGroups?: readonly string[];
  /** Categories renamed here, as [old name, new name]. */
  renamedCategories?: readonly (readonly [string, string])[];
  /** Todo groups renamed here, as [old name, new name]: the old name is marked removed. */
  renamedTodoGroups?: readonly (readonly [string, string])[];
}

/** The list with the old name replaced in place, or dropped when the new one is there already. */
function renamedIn(list: readonly string[], oldName: string, newName: string): string[] {
  if (!list.includes(oldName)) return [...list];
  return list.includes(newName) ? list.filter((n) => n !== oldName) : list.map((n) => (n === oldName ? newName : n));
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error !== null && typeof error === "object") {
    const { code, message } = error as { code?: unknown; message?: unknown };
    if (typeof message === "string") return typeof code === "string" ? `${code}: ${message}` : message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

function forgetRemoved(restored: RestoredNames): void {
  const categories = new Set(restored.categories ?? []);
  const groups = new Set(restored.todoGroups ?? []);
  if (categories.size > 0) {
    const removed = readStringList(STORAGE_KEYS.categoryRemoved);
    writeStringList(STORAGE_KEYS.categoryRemoved, removed.filter((n) => !categories.has(n)));
    writeStringList(STORAGE_KEYS.categoryOrder, unionStrings(readStringList(STORAGE_KEYS.categoryOrder), [...categories]));
  }
  for (const [oldName, newName] of restored.renamedTodoGroups ?? []) {
    for (const key of [STORAGE_KEYS.todoGroups, STORAGE_KEYS.todoGroupOrder]) {
      writeStringList(key, renamedIn(readStringList(key), oldName, newName));
    }
    writeStringList(STORAGE_KEYS.todoGroupsRemoved, unionStrings(readStringList(STORAGE_KEYS.todoGroupsRemoved), [oldName]));
  }
  if (groups.size > 0) {
    // The pull dropped a name the file had removed: it is listed again.
    const removed = readStringList(STORAGE_KEYS.todoGroupsRemoved);
    writeStringList(STORAGE_KEYS.todoGroupsRemoved, removed.filter((n) => !groups.has(n)));
    for (const key of [STORAGE_KEYS.todoGroups, STORAGE_KEYS.todoGroupOrder]) {
      writeStringList(key, unionStrings(readStringList(key), [...groups]));
    }
  }
  for (const [oldName, newName] of restored.renamedCategories ?? []) {
    writeStringList(STORAGE_KEYS.categoryOrder, renamedIn(readStringList(STORAGE_KEYS.categoryOrder), oldName, newName));
  }
}

let pushChain: Promise<void> = Promise.resolve();

async function pushNow(restored: RestoredNames): Promise<void> {
  await pullUiPrefs();
  forgetRemoved(restored);
  const at = new Date().toISOString();
  try {
    await uiPrefsWrite(uiPrefsFileText(readLocalPrefLists()));
    writeJson(STORAGE_KEYS.uiPrefsPushDiag, { ok: true, at });
  } catch (error) {
    writeJson(STORAGE_KEYS.uiPrefsPushDiag, { ok: false, at, error: errorText(error).slice(0, 300) });
  }
}

/** Pulls, then writes the five local lists to ui-prefs.json. Never rejects. */
export function pushUiPrefs(restored: RestoredNames = {}): Promise<void> {
  pushChain = pushChain.then(() => pushNow(restored));
  return pushChain;
}

/** Pulls; pushes only when the pull changed a list. Reports whether it did. */
export async function reconcileUiPrefs(): Promise<boolean> {
  const before = uiPrefsFingerprint(readLocalPrefLists());
  await pullUiPrefs();
  if (uiPrefsFingerprint(readLocalPrefLists()) === before) return false;
  await pushUiPrefs();
  return true;
}
