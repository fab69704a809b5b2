// The register of the interface's local-storage keys and the safe accessors every
// module uses. The storage is shared by all windows of the application. Readers fall
// back to their default on a missing, unreadable or invalid value; writers ignore
// storage failures (quota, disabled storage).

export const STORAGE_KEYS = {
  themeOption: "theme-option",
  themeResolved: "theme-resolved",
  paperOption: "paper-option",
  categoryOrder: "zindle:category-order:v1",
  categoryRemoved: "zindle:category-removed:v1",
  todoGroups: "zindle:todo-groups:v1",
  todoGroupOrder: "zindle:todo-group-order:v1",
  todoGroupsRemoved: "zindle:todo-groups-removed:v1",
  uiPrefsPushDiag: "zindle:ui-prefs-push-diag:v1",
  noteSort: "zindle:note-sort:v1",
  noteSortAsc: "zindle:note-sort-asc:v1",
  todoSort: "zindle:todo-sort:v1",
  todoSortAsc: "zindle:todo-sort-asc:v1",
  notePreviewVisible: "zindle:note-preview-visible:v1",
  noteCollapsed: "zindle:note-collapsed:v1",
  mainWindowSize: "zindle:main-window-size:v1",
  todoPanelWidth: "zindle:todo-panel-width:v1",
  todoCollapsed: "zindle:todo-collapsed:v1",
  todoGroupFilter: "zindle:todo-group-filter:v1",
  todoFilter: "zindle.todoFilter",
  todoQuickReminder: "zindle:todo-quick-reminder:v1",
  calendarViewMode: "zindle.calendar.viewMode",
  quotaWarnDay: "zindle:quotaWarnDay",
  onboardNote: "zindle:onboard-note:v1",
  mobileFabNote: "zindle:mobile-fab:note",
  mobileFabTodo: "zindle:mobile-fab:todo",
  lastSyncTime: "zindle:last-sync-time:v1",
} as const;

/** Per-account keys: the prefix followed by the account e-mail, trimmed and lower-cased. */
export const accountProfileKey = (email: string) => `account-profile:${email.trim().toLowerCase()}`;
export const accountAvatarKey = (email: string) => `account-avatar:${email.trim().toLowerCase()}`;
export const LEGACY_ACCOUNT_AVATAR_KEY = "account-avatar";

/** Keeps an account's avatar (a data URL) and drops the older single-account key. */
export function cacheAccountAvatar(email: string, dataUrl: string): void {
  writeString(accountAvatarKey(email), dataUrl);
  removeKey(LEGACY_ACCOUNT_AVATAR_KEY);
}

export function readString(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeString(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or disabled: the preference is simply not kept
  }
}

export function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // ignored like every other storage failure
  }
}

/** The parsed JSON value of a key, or undefined when it is missing or not JSON. */
export function readJson(key: string): unknown {
  const text = readString(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeString(key, JSON.stringify(value));
}

/** Only the string members of a value that is an array; an empty list otherwise. */
export function stringsOf(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** The key's JSON array with non-string members dropped; empty on any failure. */
export function readStringList(key: string): string[] {
  return stringsOf(readJson(key));
}

export function writeStringList(key: string, list: readonly string[]): void {
  writeJson(key, list);
}
