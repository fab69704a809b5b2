// The rules of the notepad surface that do not need a window: its status texts, the
// character count, when it holds text the store lacks and when the autosave runs.

import { countVisibleChars } from "./charCount";
import { isBlankText } from "./noteDialect";
import { migrateLegacyContent } from "./markdownToHtml";
import type { NoteContent, NoteFormat } from "./noteTypes";
import { htmlToPlainText, markdownToPlainText } from "./plainText";
import { AUTO_SAVE_RETRY_MS } from "./saveChain";

/** A notepad window shows the small editor ("pad"); a note tile shows the note's card ("tile"). */
export type SurfaceMode = "pad" | "tile";

export type NotepadStatus = "empty" | "opened" | "saved" | "dirty" | "saveFailed";

export const NOTEPAD_STATUS_TEXT: Record<NotepadStatus, { key: string; text: string }> = {
  empty: { key: "notepad.status.empty", text: "空" },
  opened: { key: "notepad.status.opened", text: "已打开" },
  saved: { key: "notepad.status.saved", text: "已保存" },
  dirty: { key: "notepad.status.unsaved", text: "未保存" },
  saveFailed: { key: "notepad.status.saveFailed", text: "保存失败" },
};

export const NOTEPAD_AUTOSAVE_MS = 900;

/** The characters of the content that are not white space, as the status line counts them. */
export function notepadCharCount(content: string, format: NoteFormat): number {
  return countVisibleChars(format === "markdown" ? markdownToPlainText(content) : htmlToPlainText(content));
}

export interface NotepadText {
  noteId: string | null;
  title: string;
  content: string;
  format: NoteFormat;
  status: NotepadStatus;
}

/** Whether the surface has something to save: a note, or a title or content that is not blank. */
export function hasSomethingToSave(s: Omit<NotepadText, "status">): boolean {
  if (s.noteId) return true;
  if (!isBlankText(s.title)) return true;
  return s.format === "markdown" ? !isBlankText(s.content) : !isBlankText(htmlToPlainText(s.content)) || /<img\b/i.test(s.content);
}

/** Whether the surface holds edits the store lacks (changed, or a save that failed). */
export function holdsUnsavedText(s: NotepadText): boolean {
  return (s.status === "dirty" || s.status === "saveFailed") && hasSomethingToSave(s);
}

/** Whether the automatic save is due after the last change (also while the open list is shown). */
export function notepadAutosaveArmed(s: NotepadText & { autoSave: boolean }): boolean {
  return s.autoSave && s.status === "dirty" && hasSomethingToSave(s);
}

/**
 * When the surface's automatic save runs next, in ms: 900 after a change, and every few
 * seconds while the last save failed; null when it does not run.
 */
export function notepadAutoSaveDelay(s: NotepadText & { autoSave: boolean }): number | null {
  if (notepadAutosaveArmed(s)) return NOTEPAD_AUTOSAVE_MS;
  return s.autoSave && s.status === "saveFailed" && hasSomethingToSave(s) ? AUTO_SAVE_RETRY_MS : null;
}

/** A paint stage as the tile log records it: the stage name, "@", the page time in whole ms, "ms". */
export function paintStage(stage: string, now: number): string {
  return `${stage}@${Math.round(now)}ms`;
}

/** Targets that never start moving the window: buttons, inputs and text areas. */
export function exemptFromWindowDrag(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("button, input, textarea");
}

/** Targets a double click on the card does not turn into editing. */
export function exemptFromTileEditing(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("button, input, textarea, select, a, [data-surface-resize-handle]");
}

/**
 * A note as the surface edits it: a Markdown note keeps its text and its format; an
 * HTML note's content without any markup becomes paragraphs first (`migrated`).
 */
export function noteForSurface(note: Pick<NoteContent, "content" | "format">): {
  format: NoteFormat;
  loaded: string;
  migrated: boolean;
} {
  if (note.format === "markdown") return { format: "markdown", loaded: note.content, migrated: false };
  const { content, migrated } = migrateLegacyContent(note.content);
  return { format: "html", loaded: content, migrated };
}
