// Paste and drop into a rich-text note, as its hosts (the main window, the notepad
// surface) wire them: picture files go through image intake and are inserted at the
// caret; otherwise the clipboard's HTML, reduced to the note dialect, is inserted;
// otherwise the engine pastes by itself. An intake under way is held as an open edit:
// a save hand-off (a quit, the session's end) waits until the pictures are in the note.

/** Runs an intake while holding it as an open edit, which a save hand-off waits for. */
function held(intake: () => Promise<void>): Promise<void> {
  const running = intake();
  const release = holdOpenEdit(() => running);
  return running.finally(release);
}

import type { ClipboardEvent as ReactClipboardEvent, DragEvent as ReactDragEvent } from "react";
import { formatError } from "../../lib/errors";
import { clipboardToNoteContent } from "../../lib/pasteCleaning";
import { showToast } from "../../lib/toast";
import { replaceImageAtAddress } from "../../lib/imageSources";
import { buildImageHtml } from "../../lib/noteDialect";
import { holdOpenEdit } from "../../session/openEdits";
import { markdownImagesText, pictureFiles, richTextImagesHtml, storeImages, type PictureStore } from "./imageIntake";
import type { RichTextEditorHandle } from "./RichTextEditor";

export interface RichTextIntakeHost {
  editor(): RichTextEditorHandle | null;
  /** The note's id, saving or creating the note first when it has none; null to stop. */
  ensureNoteId(): Promise<string | null>;
  /** The id of the note open now: pictures stored for another note are not inserted. */
  openNoteId(): string | null;
  /** The data directory (images_get_base_dir), when known. */
  baseDir(): string | null;
  /** Called after something was inserted (the note is now unsaved). */
  onInserted?(): void;
  /**
   * Rewrites the stored rich text of a note that is no longer open, in one turn of the
   * windows saving it.
   */
  rewriteStored?(noteId: string, change: (html: string) => string): Promise<void>;
}

/**
 * Stores the pictures and inserts them at the caret; a failure is shown as a toast.
 * When another note was opened while they were stored, they stay stored but are not
 * inserted (into the wrong note).
 */
export function insertPictures(files: File[], host: RichTextIntakeHost): Promise<void> {
  if (files.length === 0) return Promise.resolve();
  return insertStoredPictures((noteId, baseDir) => storeImages(files, noteId, baseDir), host);
}

/** `insertPictures` for pictures that `store` stores (files, or paths dropped on the window). */
export function insertStoredPictures(store: PictureStore, host: RichTextIntakeHost): Promise<void> {
  return held(async () => {
    try {
      const noteId = await host.ensureNoteId();
      if (!noteId) return;
      const stored = await store(noteId, host.baseDir());
      if (host.openNoteId() !== noteId) return;
      host.editor()?.insertHtml(richTextImagesHtml(stored));
      host.onInserted?.();
    } catch (error) {
      showToast(formatError(error));
    }
  });
}

/** What a Markdown note's host gives image intake. */
export interface MarkdownIntakeHost {
  /** The id of the store note open now, null when none (or an external file) is open. */
  openNoteId(): string | null;
  baseDir(): string | null;
  /** Inserts text at the caret of the Markdown source. */
  insertText(text: string): void;
}

/** Stores pictures for the open Markdown note and inserts their img tags, unless another note opened meanwhile. */
export function insertMarkdownPictures(store: PictureStore, host: MarkdownIntakeHost): Promise<void> {
  const noteId = host.openNoteId();
  if (noteId === null) return Promise.resolve();
  return held(async () => {
    try {
      const images = await store(noteId, host.baseDir());
      if (images.length === 0 || host.openNoteId() !== noteId) return;
      host.insertText(markdownImagesText(images));
    } catch (error) {
      showToast(formatError(error), "error");
    }
  });
}

/**
 * The paste handler of a Markdown source: picture files go to `insertPictures` (which
 * stores them and inserts their markup at the caret); text is pasted as usual.
 */
export function handleMarkdownPaste(event: ReactClipboardEvent<HTMLElement>, insertPictures: (files: File[]) => void): void {
  const data = event.clipboardData;
  const pictures = pictureFiles(data?.files);
  if (pictures.length > 0) {
    event.preventDefault();
    insertPictures(pictures);
    return;
  }
  // A picture on the clipboard reaches WebKitGTK's paste event as neither a file nor
  // text: asking for the texts tells it from an ordinary text paste.
  const empty = data && data.getData("text/plain") === "" && data.getData("text/html") === "";
  if (empty && event.currentTarget instanceof HTMLTextAreaElement) catchEnginePicture(event.currentTarget, insertPictures);
}

/** The pictures the engine's own paste put under `blob:` addresses, as files for image intake. */
function pastedPictureFiles(images: readonly HTMLImageElement[]): Promise<File[]> {
  return Promise.all(
    images.map(async (img) => {
      const blob = await (await fetch(img.src)).blob();
      return new File([blob], "pasted", { type: blob.type.startsWith("image/") ? blob.type : "image/png" });
    }),
  );
}

/**
 * A paste whose data holds no file and no text is how WebKitGTK delivers a picture on
 * the clipboard: only its own paste into rich text can take it. The paste is let through
 * into an off-screen editable box, which the engine fills at the selection as it
 * stands after the event; its pictures then go to `insertPictures` and the text
 * area gets its focus and selection back.
 */
function catchEnginePicture(area: HTMLTextAreaElement, insertPictures: (files: File[]) => void): void {
  const { selectionStart, selectionEnd, scrollTop } = area;
  const catcher = document.createElement("div");
  catcher.contentEditable = "true";
  catcher.setAttribute("aria-hidden", "true");
  catcher.style.cssText = "position:fixed;left:-10000px;top:0;width:1px;height:1px;overflow:hidden;opacity:0";
  document.body.appendChild(catcher);
  catcher.focus({ preventScroll: true });
  setTimeout(() => {
    const images = Array.from(catcher.querySelectorAll<HTMLImageElement>('img[src^="blob:"]'));
    const files = pastedPictureFiles(images);
    catcher.remove();
    area.focus({ preventScroll: true });
    area.setSelectionRange(selectionStart, selectionEnd);
    area.scrollTop = scrollTop;
    if (images.length === 0) return;
    files.then(insertPictures, (error: unknown) => showToast(formatError(error)));
  }, 0);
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
  const content = clipboardToNoteContent(data);
  if (content === undefined) {
    // The engine pastes by itself; a picture it takes from the clipboard is a page-local address.
    const before = new Set(blobImages(host));
    void held(() => new Promise<void>((resolve) => setTimeout(() => void adoptEnginePictures(host, before).then(resolve), 0)));
    return;
  }
  event.preventDefault();
  const editor = host.editor();
  if ("html" in content) editor?.insertHtml(content.html);
  else editor?.insertPlainText(content.text);
  host.onInserted?.();
}

const blobImages = (host: RichTextIntakeHost) =>
  Array.from(host.editor()?.element()?.querySelectorAll<HTMLImageElement>('img[src^="blob:"]') ?? []);

/**
 * WebKitGTK hands a picture on the clipboard to its own paste only (the event's
 * data holds no file), which inserts it under a `blob:` address that lives as long
 * as the page. Such pictures go through image intake and are replaced by the stored
 * ones (in the stored text, when the note was left meanwhile); when that fails they are
 * removed, as a picture that was never stored. Only the pictures this paste added are taken.
 */
async function adoptEnginePictures(host: RichTextIntakeHost, before: ReadonlySet<HTMLImageElement>): Promise<void> {
  const images = blobImages(host).filter((img) => !before.has(img));
  if (images.length === 0) return;
  const addresses = images.map((img) => img.getAttribute("src") ?? "");
  let noteId: string | null = null;
  // A note left meanwhile was saved holding the page-local addresses, which no later
  // page can load: its stored text takes the stored pictures instead, or loses them.
  const left = () => noteId !== null && host.openNoteId() !== noteId;
  const rewriteLeft = (markup: (i: number) => string) =>
    host.rewriteStored?.(noteId!, (html) => addresses.reduce((out, address, i) => replaceImageAtAddress(out, address, markup(i)), html));
  const removeAll = async () => {
    if (left()) await rewriteLeft(() => "");
    else images.forEach((img) => img.remove());
  };
  try {
    // The note pasted into, taken before the pictures are read: another may be opened meanwhile.
    noteId = await host.ensureNoteId();
    if (!noteId) {
      await removeAll();
    } else {
      const files = await pastedPictureFiles(images);
      const stored = await storeImages(files, noteId, host.baseDir());
      if (left()) {
        await rewriteLeft((i) => (stored[i] ? buildImageHtml(stored[i].path, stored[i].path) : ""));
        return;
      }
      images.forEach((img, i) => {
        const image = stored[i];
        if (!img.isConnected || !image) return;
        const holder = document.createElement("template");
        holder.innerHTML = buildImageHtml(image.displaySrc, image.path);
        img.replaceWith(holder.content);
      });
    }
  } catch (error) {
    await removeAll().catch(() => undefined);
    showToast(formatError(error));
    if (left()) return;
  }
  host.editor()?.emitNow();
  host.onInserted?.();
}

/** Accepts drags that carry files. */
export function handleRichTextDragOver(event: ReactDragEvent<HTMLElement>): void {
  if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
}

/** Puts the caret at a point of the viewport when that point lies in the surface. */
export function caretToPoint(surface: HTMLElement, x: number, y: number): void {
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
