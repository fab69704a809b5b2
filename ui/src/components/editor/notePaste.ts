// Paste and drop into a rich-text note, as its hosts (the main window, the notepad
// surface) wire them: picture files go through image intake and are inserted at the
// caret; otherwise the clipboard's HTML, reduced to the note dialect, is inserted;
// otherwise the engine pastes by itself.

import type { ClipboardEvent as ReactClipboardEvent, DragEvent as ReactDragEvent } from "react";
import { formatError } from "../../lib/errors";
import { clipboardToNoteHtml } from "../../lib/pasteCleaning";
import { showToast } from "../../lib/toast";
import { pictureFiles, richTextImagesHtml, storeImages } from "./imageIntake";
import type { RichTextEditorHandle } from "./RichTextEditor";

export interface RichTextIntakeHost {
  editor(): RichTextEditorHandle | null;
  /** The note's id, saving or creating the note first when it has none; null to stop. */
  ensureNoteId(): Promise<string | null>;
  /** The data directory (images_get_base_dir), when known. */
  baseDir(): string | null;
  /** Called after something was inserted (the note is now unsaved). */
  onInserted?(): void;
}

/** Stores the pictures and inserts them at the caret; a failure is shown as a toast. */
export async function insertPictures(files: File[], host: RichTextIntakeHost): Promise<void> {
  if (files.length === 0) return;
  try {
    const noteId = await host.ensureNoteId();
    if (!noteId) return;
    const stored = await storeImages(files, noteId, host.baseDir());
    host.editor()?.insertHtml(richTextImagesHtml(stored));
    host.onInserted?.();
  } catch (error) {
    showToast(formatError(error));
  }
}

/** The paste handler of a rich-text host. */
export function handleRichTextPaste(event: ReactClipboardEvent<HTMLElement>, host: RichTextIntakeHost): void {
  const data = event.clipboardData;
  const pictures = pictureFiles(data?.files);
  if (pictures.length > 0) {
    event.preventDefault();
    void insertPictures(pictures, host);
    return;
  }
  const html = clipboardToNoteHtml(data);
  if (html === undefined) return;
  event.preventDefault();
  host.editor()?.insertHtml(html);
  host.onInserted?.();
}

/** Accepts drags that carry files. */
export function handleRichTextDragOver(event: ReactDragEvent<HTMLElement>): void {
  if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
}

function caretToPoint(surface: HTMLElement, x: number, y: number): void {
  const doc = document as Document & {
    caretRangeFromPoint?(x: number, y: number): Range | null;
    caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
  };
  let range: Range | null = null;
  if (doc.caretRangeFromPoint) range = doc.caretRangeFromPoint(x, y);
  else if (doc.caretPositionFromPoint) {
    const at = doc.caretPositionFromPoint(x, y);
    if (at) {
      range = document.createRange();
      range.setStart(at.offsetNode, at.offset);
    }
  }
  if (!range || !surface.contains(range.startContainer)) return;
  range.collapse(true);
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

/** The drop handler of a rich-text host: pictures are inserted at the drop point. */
export function handleRichTextDrop(event: ReactDragEvent<HTMLElement>, host: RichTextIntakeHost): void {
  const pictures = pictureFiles(event.dataTransfer?.files);
  if (pictures.length === 0) return;
  event.preventDefault();
  const surface = host.editor()?.element();
  if (surface) {
    surface.focus({ preventScroll: true });
    caretToPoint(surface, event.clientX, event.clientY);
  }
  void insertPictures(pictures, host);
}
