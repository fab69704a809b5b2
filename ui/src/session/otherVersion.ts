// The rule every editing window follows before it writes a note: when the stored note
// changed since this window last read or wrote it (another window, a tile, a notepad or
// sync saved or renamed it meanwhile), that version is kept as a note of its own first, so the
// save that comes later wins the file and nothing the other window saved is lost unseen.
// Windows run this read-compare-write under the shared `note-save:<id>` lock.

import { translate } from "../i18n";
import { isNotFoundError } from "../lib/errors";
import { untitledNoteText } from "../lib/noteDialect";
import { noteFormatOf, type NoteContent, type NoteFormat, type SaveNoteRequest } from "../lib/noteTypes";
import type { SessionCommands } from "./types";

/** The title of the note that keeps a version saved elsewhere while this window held edits. */
export function otherVersionTitle(title: string): string {
  const shown = title.trim() === "" ? untitledNoteText() : title;
  return translate("main.editor.otherVersionTitle", "{{title}}（另一版本）", { title: shown });
}

/** The notice that names the note that keeps the other version. */
export function otherVersionKeptText(title: string): string {
  return translate("main.editor.otherVersionKept", "这篇笔记在别处也改过：那一份已另存为「{{title}}」", { title });
}

/** What a window says when the note it saved was gone and its text became a note again. */
export function storedAgainText(title: string): string {
  return translate("main.editor.storedAgain", "这篇笔记已不在数据文件夹中，已重新保存为「{{title}}」", {
    title: title.trim() === "" ? untitledNoteText() : title,
  });
}

/** A note's title and text, as a window last read or wrote it or is about to write it. */
export interface NoteText {
  title: string;
  content: string;
}

const sameText = (a: NoteText, b: NoteText) => a.title === b.title && a.content === b.content;

/** What a window found stored right before it writes a note. */
export interface StoredBeforeSave {
  /** The note that now keeps the stored version, or null when there was nothing to keep. */
  copy: NoteContent | null;
  /** The stored note's format; null when its file is gone. */
  format: NoteFormat | null;
  /** The category the note is stored in; null when its file is gone. */
  category: string | null;
}

/**
 * Keeps the stored version of note `id` as a note of its own when it is neither what this
 * window last read or wrote (`known`) nor what it is about to write (`next`), title or
 * text; returns that note (null when there was nothing to keep) with the stored format. A
 * note whose file alone was deleted has no other version. A failure to read or keep it
 * throws (the save must not go on).
 */
export async function keepOtherVersion(
  commands: Pick<SessionCommands, "notesGet" | "notesCreate">,
  id: string,
  known: NoteText,
  next: NoteText,
): Promise<StoredBeforeSave> {
  let current: NoteContent;
  try {
    current = await commands.notesGet(id);
  } catch (error) {
    if (isNotFoundError(error)) return { copy: null, format: null, category: null };
    throw error;
  }
  const format = noteFormatOf(current);
  const category = current.category;
  if (sameText(current, known) || sameText(current, next)) return { copy: null, format, category };
  const copy = await commands.notesCreate({
    title: otherVersionTitle(current.title),
    content: current.content,
    category: current.category,
    format: current.format,
  });
  return { copy, format, category };
}

/**
 * A save leaves the note's format alone, as the window's text is written in it. When the
 * note was turned into the other format meanwhile (another window, or a device through
 * sync), the window's text is not in that format: the save then carries the window's own
 * format, so the note holds text of the kind its format says (the turned version is kept
 * beside it, see `keepOtherVersion`).
 */
export function inOwnFormat(request: SaveNoteRequest, own: NoteFormat, stored: NoteFormat | null): SaveNoteRequest {
  return stored !== null && stored !== own ? { ...request, format: own } : request;
}
