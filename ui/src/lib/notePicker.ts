// The sections of the note picker that links one note to another: the notes that
// match the query, as trees under their categories.

import { filterNotes } from "./noteFilter";
import type { NoteMetadata } from "./noteTypes";

export interface PickerRow {
  note: NoteMetadata;
  depth: number;
  ancestors: string[];
  hasChildren: boolean;
}

export interface PickerSection {
  /** "" for the notes without category. */
  name: string;
  rows: PickerRow[];
}

/**
 * The picker's sections: the notes matching the query as trees, a note listed under its
 * parent when the parent matches too (whatever the parent's category), one section per
 * category of the top-level notes, in text order with the uncategorized one last. Notes
 * keep the order they were given; notes only reachable through a loop of parents are
 * listed as top-level notes of their own category.
 */
export function insertNoteSections(notes: readonly NoteMetadata[], query: string): PickerSection[] {
  const matching = filterNotes(notes, query);
  const ids = new Set(matching.map((n) => n.id));
  const isChild = (n: NoteMetadata) => n.parentId != null && n.parentId !== n.id && ids.has(n.parentId);
  const children = new Map<string, NoteMetadata[]>();
  for (const n of matching) if (isChild(n)) children.set(n.parentId!, [...(children.get(n.parentId!) ?? []), n]);
  const sections = new Map<string, PickerRow[]>();
  const seen = new Set<string>();
  const walk = (n: NoteMetadata, depth: number, ancestors: string[], rows: PickerRow[]) => {
    if (seen.has(n.id)) return;
    seen.add(n.id);
    const kids = children.get(n.id) ?? [];
    rows.push({ note: n, depth, ancestors, hasChildren: kids.length > 0 });
    for (const k of kids) walk(k, depth + 1, [...ancestors, n.id], rows);
  };
  const rowsOf = (category: string) => {
    const rows = sections.get(category) ?? [];
    sections.set(category, rows);
    return rows;
  };
  for (const n of matching) if (!isChild(n)) walk(n, 0, [], rowsOf(n.category || ""));
  for (const n of matching) if (!seen.has(n.id)) walk(n, 0, [], rowsOf(n.category || ""));
  const names = [...sections.keys()].filter((c) => c !== "").sort();
  if (sections.has("")) names.push("");
  return names.map((name) => ({ name, rows: sections.get(name)! }));
}
