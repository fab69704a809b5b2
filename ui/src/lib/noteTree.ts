// The sidebar's blocks: notes grouped by category, each group sorted and laid out
// as trees of parent and child notes. A parent chain that loops is broken so that
// every note is still listed exactly once.

import type { NoteMetadata } from "./noteTypes";
import { compareNotes, type NoteSortMode } from "./noteSort";

export interface NoteTreeEntry {
  note: NoteMetadata;
  depth: number;
  /** Ids from the top-level ancestor down to the direct parent (shared by siblings). */
  ancestors: readonly string[];
  /** The notes listed directly under this one. */
  childIds: readonly string[];
  /** All notes listed below this one, at any depth. */
  descendantCount: number;
}

// The ancestors of every top-level note and the children of every leaf: one array for
// all of them, not two per row.
const NONE: readonly string[] = Object.freeze([]);

export interface NoteGroup {
  /** "" for the notes without category. */
  category: string;
  entries: NoteTreeEntry[];
}

/** Lays out one group's notes, already in sort order, as depth-first trees. */
export function buildNoteTree(sorted: readonly NoteMetadata[]): NoteTreeEntry[] {
  // Most lists have no child notes at all: every note is a row of its own.
  if (!sorted.some((n) => n.parentId != null && n.parentId !== n.id)) {
    return sorted.map((note) => ({ note, depth: 0, ancestors: NONE, childIds: NONE, descendantCount: 0 }));
  }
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
  const emit = (note: NoteMetadata, depth: number, ancestors: readonly string[]): NoteTreeEntry => {
    visited.add(note.id);
    const entry: NoteTreeEntry = { note, depth, ancestors, childIds: NONE, descendantCount: 0 };
    out.push(entry);
    const kids = children.get(note.id);
    if (kids === undefined) return entry;
    const below = [...ancestors, note.id];
    const childIds: string[] = [];
    for (const child of kids) {
      if (visited.has(child.id)) continue;
      const sub = emit(child, depth + 1, below);
      childIds.push(child.id);
      entry.descendantCount += 1 + sub.descendantCount;
    }
    if (childIds.length > 0) entry.childIds = childIds;
    return entry;
  };
  for (const note of sorted) if (!isChild(note) && !visited.has(note.id)) emit(note, 0, NONE);
  // Notes reachable only through a loop of parents become top-level rows.
  for (const note of sorted) if (!visited.has(note.id)) emit(note, 0, NONE);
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
  return noteGrouping()(notes, categories, mode, reversed, order);
}

export type NoteGrouping = typeof groupNotesByCategory;

interface GroupMemory {
  members: NoteMetadata[];
  sorted: NoteMetadata[];
  group: NoteGroup;
}

// Above this many changed notes in a group it is sorted whole again.
const FEW_CHANGES = 32;

/**
 * `groupNotesByCategory` that remembers its last answer: a group whose notes are the
 * same objects as last time (a re-list keeps unchanged records) is the same group
 * object again, and a group where a few notes changed is sorted by putting those in
 * place rather than sorting it whole. The answer equals `groupNotesByCategory`'s.
 */
export function noteGrouping(): NoteGrouping {
  let last: { categories: readonly string[]; mode: NoteSortMode; reversed: boolean; groups: Map<string, GroupMemory> } | null = null;
  return (notes, categories, mode, reversed, order) => {
    const byCategory = new Map<string, NoteMetadata[]>();
    for (const name of categories) if (!byCategory.has(name)) byCategory.set(name, []);
    for (const note of notes) {
      const name = note.category || "";
      const list = byCategory.get(name);
      if (list) list.push(note);
      else byCategory.set(name, [note]);
    }
    const before = last !== null && last.mode === mode && last.reversed === reversed ? last.groups : null;
    const compare = (a: NoteMetadata, b: NoteMetadata) => compareNotes(a, b, mode, reversed);
    const groups = new Map<string, GroupMemory>();
    for (const [category, members] of byCategory) {
      const prev = before?.get(category);
      if (prev && sameObjects(prev.members, members)) {
        groups.set(category, prev);
        continue;
      }
      // In the manual order ties keep the list's order, which only a whole sort follows.
      const sorted = (prev && mode !== "manual" && resorted(prev, members, compare)) || [...members].sort(compare);
      groups.set(category, { members, sorted, group: { category, entries: buildNoteTree(sorted) } });
    }
    last = { categories, mode, reversed, groups };

    const place = new Map<string, number>();
    order.forEach((name, i) => {
      if (!place.has(name)) place.set(name, i);
    });
    const blocks = [...groups.entries()].map(([category, memory]) => ({ category, memory }));
    blocks.sort((a, b) => {
      if ((a.category === "") !== (b.category === "")) return a.category === "" ? 1 : -1;
      const pa = place.get(a.category);
      const pb = place.get(b.category);
      if (pa !== undefined && pb !== undefined) return pa - pb;
      if (pa !== undefined) return -1;
      if (pb !== undefined) return 1;
      const ea = a.memory.sorted.length === 0;
      const eb = b.memory.sorted.length === 0;
      if (ea !== eb) return ea ? -1 : 1;
      return a.category.localeCompare(b.category);
    });
    return blocks.map((b) => b.memory.group);
  };
}

function sameObjects<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The group's notes in order from its last sorted notes: the ones gone taken out,
 * the new ones put in by binary search; null when many changed, or when a new note
 * ties with a neighbour (a whole sort puts ties in the list's order).
 */
function resorted(
  prev: GroupMemory,
  members: readonly NoteMetadata[],
  compare: (a: NoteMetadata, b: NoteMetadata) => number,
): NoteMetadata[] | null {
  const now = new Set(members);
  const kept = new Set<NoteMetadata>();
  const sorted: NoteMetadata[] = [];
  for (const note of prev.sorted) {
    if (!now.has(note)) continue;
    kept.add(note);
    sorted.push(note);
  }
  if (prev.sorted.length - sorted.length > FEW_CHANGES) return null;
  if (members.length - kept.size > FEW_CHANGES) return null;
  for (const note of members) {
    if (kept.has(note)) continue;
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (compare(sorted[mid], note) < 0) lo = mid + 1;
      else hi = mid;
    }
    if ((lo < sorted.length && compare(sorted[lo], note) === 0) || (lo > 0 && compare(sorted[lo - 1], note) === 0)) return null;
    sorted.splice(lo, 0, note);
  }
  return sorted;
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
