// The sidebar's blocks: notes grouped by category, each group sorted and laid out
// as trees of parent and child notes. A parent chain that loops is broken so that
// every note is still listed exactly once.

import type { NoteMetadata } from "./noteTypes";
import { compareNotes, type NoteSortMode } from "./noteSort";

export interface NoteTreeEntry {
  note: NoteMetadata;
  depth: number;
  /** Ids from the top-level ancestor down to the direct parent. */
  ancestors: string[];
  /** The notes listed directly under this one. */
  childIds: string[];
  /** All notes listed below this one, at any depth. */
  descendantCount: number;
}

export interface NoteGroup {
  /** "" for the notes without category. */
  category: string;
  entries: NoteTreeEntry[];
}

/** Lays out one group's notes, already in sort order, as depth-first trees. */
export function buildNoteTree(sorted: readonly NoteMetadata[]): NoteTreeEntry[] {
  const ids = new Set(sorted.map((n) => n.id));
  const isChild = (n: NoteMetadata) => n.parentId != null && n.parentId !== n.id && ids.has(n.parentId);
  const children = new Map<string, NoteMetadata[]>();
  for (const note of sorted) {
    if (!isChild(note)) continue;
    const list = children.get(note.parentId as string) ?? [];
    list.push(note);
    children.set(note.parentId as string, list);
  }

  const out: NoteTreeEntry[] = [];
  const visited = new Set<string>();
  const emit = (note: NoteMetadata, depth: number, ancestors: string[]): NoteTreeEntry => {
    visited.add(note.id);
    const entry: NoteTreeEntry = { note, depth, ancestors, childIds: [], descendantCount: 0 };
    out.push(entry);
    for (const child of children.get(note.id) ?? []) {
      if (visited.has(child.id)) continue;
      const sub = emit(child, depth + 1, [...ancestors, note.id]);
      entry.childIds.push(child.id);
      entry.descendantCount += 1 + sub.descendantCount;
    }
    return entry;
  };
  for (const note of sorted) if (!isChild(note) && !visited.has(note.id)) emit(note, 0, []);
  // Notes reachable only through a loop of parents become top-level rows.
  for (const note of sorted) if (!visited.has(note.id)) emit(note, 0, []);
  return out;
}

/**
 * The blocks of the sidebar: one per known category (so empty ones show) and one per
 * other category a note names, each sorted and laid out as trees. Uncategorized notes
 * come last; categories with a place in `order` come first by that place; the rest
 * put empty blocks before filled ones, then go by name.
 */
export function groupNotesByCategory(
  notes: readonly NoteMetadata[],
  categories: readonly string[],
  mode: NoteSortMode,
  reversed: boolean,
  order: readonly string[],
): NoteGroup[] {
  const groups = new Map<string, NoteMetadata[]>();
  for (const name of categories) if (!groups.has(name)) groups.set(name, []);
  for (const note of notes) {
    const name = note.category || "";
    const list = groups.get(name) ?? [];
    list.push(note);
    groups.set(name, list);
  }
  const place = new Map<string, number>();
  order.forEach((name, i) => {
    if (!place.has(name)) place.set(name, i);
  });
  const blocks = [...groups.entries()].map(([category, list]) => ({
    category,
    sorted: [...list].sort((a, b) => compareNotes(a, b, mode, reversed)),
  }));
  blocks.sort((a, b) => {
    if ((a.category === "") !== (b.category === "")) return a.category === "" ? 1 : -1;
    const pa = place.get(a.category);
    const pb = place.get(b.category);
    if (pa !== undefined && pb !== undefined) return pa - pb;
    if (pa !== undefined) return -1;
    if (pb !== undefined) return 1;
    const ea = a.sorted.length === 0;
    const eb = b.sorted.length === 0;
    if (ea !== eb) return ea ? -1 : 1;
    return a.category.localeCompare(b.category);
  });
  return blocks.map((b) => ({ category: b.category, entries: buildNoteTree(b.sorted) }));
}

/**
 * The ids of a category after dropping `movedId` into it: `rowIds` are the rows shown
 * in that category (tree order); the note goes after (or before) the anchor, or at the
 * end when there is no anchor or it is not among them.
 */
export function dropOrder(rowIds: readonly string[], movedId: string, anchor: string | null, after: boolean): string[] {
  const ids = rowIds.filter((id) => id !== movedId);
  let position = ids.length;
  if (anchor !== null) {
    const index = ids.indexOf(anchor);
    if (index >= 0) position = Math.min(Math.max(index + (after ? 1 : 0), 0), ids.length);
  }
  ids.splice(position, 0, movedId);
  return ids;
}
