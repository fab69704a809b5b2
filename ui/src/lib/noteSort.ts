// The order of notes in the sidebar: pinned first, then the chosen mode, with a
// stable tie-break by id, and the stored sort preferences.

import type { NoteMetadata } from "./noteTypes";
import { compareNames } from "./nameCollation";
import { noteDisplayTitle } from "./noteFilter";
import { readString, STORAGE_KEYS, writeString } from "./storage";

export type NoteSortMode = "created" | "modified" | "name" | "manual";

const MODES: readonly NoteSortMode[] = ["created", "modified", "name", "manual"];


const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * Negative when `a` is listed before `b`. `reversed` (the stored direction flag)
 * turns the name and time orders round, tie-break included; it never moves a pinned
 * note behind an unpinned one and does not apply to the manual order.
 */
export function compareNotes(a: NoteMetadata, b: NoteMetadata, mode: NoteSortMode, reversed: boolean): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  if (mode === "manual") {
    if (a.manualOrder !== b.manualOrder) return a.manualOrder - b.manualOrder;
    return byText(b.updatedAt, a.updatedAt);
  }
  let result: number;
  if (mode === "name") result = compareNames(noteDisplayTitle(a), noteDisplayTitle(b));
  else if (mode === "modified") result = byText(b.updatedAt, a.updatedAt);
  else result = byText(b.createdAt, a.createdAt);
  if (result === 0) result = byText(a.id, b.id);
  return reversed ? -result : result;
}

/** The stored mode; "created" for a missing or unknown value. */
export function readNoteSortMode(): NoteSortMode {
  const stored = readString(STORAGE_KEYS.noteSort);
  return MODES.find((m) => m === stored) ?? "created";
}

/** The stored direction flag: "1" reverses the default direction. */
export function readNoteSortReversed(): boolean {
  return readString(STORAGE_KEYS.noteSortAsc) === "1";
}

export function writeNoteSortMode(mode: NoteSortMode): void {
  writeString(STORAGE_KEYS.noteSort, mode);
}

export function writeNoteSortReversed(reversed: boolean): void {
  writeString(STORAGE_KEYS.noteSortAsc, reversed ? "1" : "0");
}
