// Pictures entering the open note: the rich-text editor's intake (paste and drop inside
// the editor, the picker, files dropped on the window) stores them through the host and
// inserts them at the caret; a Markdown note gets img tags at the caret of its source.
// Pictures stored while another note was opened are not inserted there.

import type { RefObject } from "react";
import {
  insertMarkdownPictures,
  insertStoredPictures,
  pictureFiles,
  storeImages,
  type MarkdownIntakeHost,
  type PictureStore,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../../components/editor";
import type { NoteSession } from "../../session/noteSession";

export function usePictureIntake(session: NoteSession, editorHandle: RefObject<RichTextEditorHandle | null>) {
  const openNoteId = () => {
    const s = session.getState();
    return s.openIsExternal ? null : s.openId;
  };
  const baseDir = () => session.getState().imageBaseDir;

  const intake: RichTextIntakeHost = {
    editor: () => editorHandle.current,
    ensureNoteId: async () => {
      const s = session.getState();
      if (s.openIsExternal) return null;
      return s.openId ?? (await session.createFromCurrent());
    },
    openNoteId,
    baseDir,
    onInserted: () => session.markDirty(),
    rewriteStored: (noteId, change) => session.rewriteStored(noteId, (content, format) => (format === "html" ? change(content) : content)),
  };

  /** Text into the open Markdown source at its caret (after a blank line when no text area is shown). */
  const insertMarkdownText = (text: string) => {
    const area = document.querySelector<HTMLTextAreaElement>("[data-editor-area] textarea");
    if (area) {
      const start = area.selectionStart ?? area.value.length;
      const end = area.selectionEnd ?? start;
      session.editContent(area.value.slice(0, start) + text + area.value.slice(end));
      requestAnimationFrame(() => area.setSelectionRange(start + text.length, start + text.length));
    } else {
      const display = session.getState().display;
      session.editContent(display ? `${display}\n\n${text}` : text);
    }
    session.markDirty();
  };

  const markdown: MarkdownIntakeHost = { openNoteId, baseDir, insertText: insertMarkdownText };

  /** Pictures that `store` stores, into the open note as its format takes them. */
  const insertStored = (store: PictureStore) =>
    session.getState().format === "markdown" ? insertMarkdownPictures(store, markdown) : insertStoredPictures(store, intake);

  /** Picture files (the picker, the clipboard): nothing for an external file. */
  const insertImages = async (files: File[]) => {
    const pictures = pictureFiles(files);
    if (pictures.length === 0 || session.getState().openIsExternal) return;
    await insertStored((noteId, dir) => storeImages(pictures, noteId, dir));
  };

  return { intake, insertImages, insertStored, insertMarkdownText };
}

export type PictureIntake = ReturnType<typeof usePictureIntake>;
