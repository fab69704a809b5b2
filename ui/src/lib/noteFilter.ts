// What the sidebar shows of a note (its display title, its file slug, a local
// preview) and the list search over those texts.

import { noteLabel, untitledNoteText } from "./noteDialect";
import type { NoteContent, NoteMetadata } from "./noteTypes";

const firstChars = (text: string, count: number) => Array.from(text).slice(0, count).join("");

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
export function filterNotes<T extends NoteMetadata>(notes: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...notes];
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
  let text = format === "markdown" ? markdownToPlainText(content) : content.replace(/!\[[^\]]*\]\([^)]*\)/g, " ");
  text = text.replace(/<[^>]*>/g, " ");
  text = text.replace(/&nbsp;|&lt;|&gt;|&quot;|&amp;/g, (e) => ENTITIES[e]);
  return firstChars(text.replace(/\s+/g, " ").trim(), 80);
}

/** The list entry of an opened or saved note, with the defaults of a fresh entry. */
export function listEntryFromContent(
  note: NoteContent | (Partial<NoteMetadata> & { id: string; content: string }),
  markdownToPlainText: (md: string) => string,
): NoteMetadata {
  const format = note.format === "markdown" ? "markdown" : "html";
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

/** The list with `entry` in place of the one with its id (or in front), newest `updatedAt` first. */
export function replaceOrAddNote(list: readonly NoteMetadata[], entry: NoteMetadata): NoteMetadata[] {
  const index = list.findIndex((n) => n.id === entry.id);
  const next = index >= 0 ? list.map((n, i) => (i === index ? entry : n)) : [entry, ...list];
  return next
    .map((note, i) => ({ note, i }))
    .sort((x, y) => (x.note.updatedAt < y.note.updatedAt ? 1 : x.note.updatedAt > y.note.updatedAt ? -1 : x.i - y.i))
    .map((x) => x.note);
}
