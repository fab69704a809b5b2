// What the sidebar shows of a note (its display title, its file slug, a local
// preview) and the list search over those texts.

import { noteLabel, untitledNoteText } from "./noteDialect";
import { noteFormatOf, type NoteContent, type NoteMetadata } from "./noteTypes";
import { replaceBracketSpans, replaceTags } from "./textSpans";

// The first `count` code points lie within the first 2 * count UTF-16 units: a long text is not split whole.
const firstChars = (text: string, count: number) => Array.from(text.slice(0, count * 2)).slice(0, count).join("");

/** The trimmed title, else the first 20 characters of the trimmed preview, else the fallback. */
export function noteDisplayTitle(note: Pick<NoteMetadata, "title" | "preview">, fallback = untitledNoteText()): string {
  return noteLabel(note.title, note.preview ?? "", fallback);
}

const UUID_PREFIX = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[_-]?/i;

/** The readable part of the note's file name: without ".md", the id prefix and leading underscores. */
export function noteFileSlug(note: Pick<NoteMetadata, "id" | "fileName">): string {
  let name = note.fileName.replace(/\.md$/i, "");
  if (note.id && name.startsWith(note.id)) name = name.slice(note.id.length);
  name = name.replace(UUID_PREFIX, "");
  return name.replace(/^_+/, "");
}

/** The notes whose title, preview, file slug or display title hold the query (case-insensitive). */
export function filterNotes<T extends NoteMetadata>(notes: readonly T[], query: string): readonly T[] {
  const q = query.trim().toLowerCase();
  // No search: the list itself, not a copy of it.
  if (!q) return notes;
  return notes.filter((note) =>
    [note.title, note.preview, noteFileSlug(note), noteDisplayTitle(note)].join(" ").toLowerCase().includes(q),
  );
}

const ENTITIES: Record<string, string> = { "&nbsp;": " ", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&amp;": "&" };

/**
 * The list preview of a note the window opened or saved, before the host's next list
 * brings its own: Markdown marks (given the plain-text conversion of Markdown) or
 * rich-text image syntax dropped, tags blanked, the common entities decoded, white
 * space collapsed, the first 80 characters.
 */
export function localNotePreview(content: string, format: string, markdownToPlainText: (md: string) => string): string {
  let text = format === "markdown" ? markdownToPlainText(content) : replaceBracketSpans(content, "![", () => " ");
  text = replaceTags(text, " ");
  text = text.replace(/&nbsp;|&lt;|&gt;|&quot;|&amp;/g, (e) => ENTITIES[e]);
  return firstChars(text.replace(/\s+/g, " ").trim(), 80);
}

/** The list entry of an opened or saved note, with the defaults of a fresh entry. */
export function listEntryFromContent(
  note: NoteContent | (Partial<NoteMetadata> & { id: string; content: string }),
  markdownToPlainText: (md: string) => string,
): NoteMetadata {
  const format = noteFormatOf(note);
  return {
    id: note.id,
    title: note.title ?? "",
    fileName: note.fileName ?? "",
    category: note.category ?? "",
    createdAt: note.createdAt ?? "",
    updatedAt: note.updatedAt ?? "",
    wordCount: note.wordCount ?? 0,
    preview: localNotePreview(note.content, format, markdownToPlainText),
    manualOrder: note.manualOrder ?? 0,
    pinned: note.pinned ?? false,
    parentId: note.parentId ?? null,
    format,
  };
}

/**
 * The list with `entry` in place of the one with its id (or in front), newest
 * `updatedAt` first, ties in their previous order: the list stably sorted by
 * `updatedAt`. A list already in that order (the host's) is not sorted again.
 */
export function replaceOrAddNote(list: readonly NoteMetadata[], entry: NoteMetadata): NoteMetadata[] {
  const index = list.findIndex((n) => n.id === entry.id);
  if (!newestFirst(list)) {
    const next = index >= 0 ? list.map((n, i) => (i === index ? entry : n)) : [entry, ...list];
    return next
      .map((note, i) => ({ note, i }))
      .sort((x, y) => (x.note.updatedAt < y.note.updatedAt ? 1 : x.note.updatedAt > y.note.updatedAt ? -1 : x.i - y.i))
      .map((x) => x.note);
  }
  const rest = index >= 0 ? [...list.slice(0, index), ...list.slice(index + 1)] : [...list];
  const at = entry.updatedAt;
  // [newer, same) are the entries that are newer than `entry`, [same, older) those of its time.
  const newer = firstIndex(rest, (n) => n.updatedAt <= at);
  const older = firstIndex(rest, (n) => n.updatedAt < at);
  // Of the entries of the same time, those that stood before it stay before it (an added one stood first).
  const before = index < 0 ? 0 : Math.min(Math.max(index - newer, 0), older - newer);
  rest.splice(newer + before, 0, entry);
  return rest;
}

function newestFirst(list: readonly NoteMetadata[]): boolean {
  for (let i = 1; i < list.length; i++) if (list[i - 1].updatedAt < list[i].updatedAt) return false;
  return true;
}

/** The first index whose entry meets `test`, which holds from some index on (binary search). */
function firstIndex(list: readonly NoteMetadata[], test: (note: NoteMetadata) => boolean): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (test(list[mid])) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}
