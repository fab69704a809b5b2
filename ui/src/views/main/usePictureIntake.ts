// Pictures entering the open note: the rich-text editor's intake (paste and drop inside
// the editor, the picker) stores them through the host and inserts them at the caret;
// a Markdown note gets img tags at the caret of its source.

import type { RefObject } from "react";
import {
  insertPictures,
  markdownImagesText,
  pictureFiles,
  storeImages,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../../components/editor";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "./noteSession";

export function usePictureIntake(session: NoteSession, editorHandle: RefObject<RichTextEditorHandle | null>) {
  const intake: RichTextIntakeHost = {
    editor: () => editorHandle.current,
    ensureNoteId: async () => {
      const s = session.getState();
      if (s.openIsExternal) return null;
      return s.openId ?? (await session.createFromCurrent());
    },
    baseDir: () => session.getState().imageBaseDir,
    onInserted: () => session.markDirty(),
  };

  /** Pictures from the file picker: into the rich text at the caret, or as img tags into the Markdown source. */
  const insertImages = async (files: File[]) => {
    const pictures = pictureFiles(files);
    if (pictures.length === 0 || session.getState().openIsExternal) return;
    if (session.getState().format !== "markdown") {
      await insertPictures(pictures, intake);
      return;
    }
    const noteId = session.getState().openId;
    if (noteId === null) return;
    try {
      const images = await storeImages(pictures, noteId, session.getState().imageBaseDir);
      if (images.length === 0) return;
      const s = session.getState();
      const text = markdownImagesText(images);
      const area = document.querySelector<HTMLTextAreaElement>("[data-editor-area] textarea");
      if (area) {
        const start = area.selectionStart ?? area.value.length;
        const end = area.selectionEnd ?? start;
        const next = area.value.slice(0, start) + text + area.value.slice(end);
        session.editContent(next);
        requestAnimationFrame(() => area.setSelectionRange(start + text.length, start + text.length));
      } else {
        session.editContent(s.display ? `${s.display}\n\n${text}` : text);
      }
      session.markDirty();
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  return { intake, insertImages };
}

export type PictureIntake = ReturnType<typeof usePictureIntake>;
