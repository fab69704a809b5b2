// What arrives from outside the editor's own handlers: files dropped on the window
// (note files imported, pictures into the open store note at the drop point), the
// editor menu's paste (a picture from the clipboard first, its text otherwise, each
// into the open note as its format takes it) and a picture pasted while nothing is
// open, which makes a note first.

import { useEffect, useRef, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { clipboard, currentWindow, type FileDrop } from "../../bridge";
import { caretToPoint, pictureFiles, storePicturePaths, type RichTextEditorHandle } from "../../components/editor";
import { sortDroppedPaths } from "../../lib/droppedFiles";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";
import type { PictureIntake } from "./usePictureIntake";

export function useDropAndPaste(session: NoteSession, editorHandle: RefObject<RichTextEditorHandle | null>, pictures: PictureIntake) {
  const { t } = useTranslation();
  const picturesRef = useRef(pictures);
  picturesRef.current = pictures;

  // Pictures go to the note open at the drop (never an external file, never a new
  // note); note files are imported after them, the last one opening.
  const dropFiles = async (drop: FileDrop) => {
    const { notes, pictures: paths } = sortDroppedPaths(drop.paths);
    const s = session.getState();
    if (paths.length > 0 && s.openId !== null && !s.openIsExternal) {
      const surface = s.format === "html" ? editorHandle.current?.element() : null;
      if (surface) {
        const ratio = window.devicePixelRatio || 1;
        surface.focus({ preventScroll: true });
        caretToPoint(surface, drop.position.x / ratio, drop.position.y / ratio);
      }
      await picturesRef.current.insertStored((noteId, dir) => storePicturePaths(paths, noteId, dir));
    }
    if (notes.length > 0) await session.importPaths(notes);
  };
  const dropRef = useRef(dropFiles);
  dropRef.current = dropFiles;
  useEffect(() => {
    const stop = currentWindow.onFileDrop((drop) => void dropRef.current(drop)).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, []);

  // With no note open there is no editor to take a paste: a pasted picture makes a note.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (session.getState().openId !== null) return;
      const files = pictureFiles(e.clipboardData?.files);
      if (files.length === 0) return;
      e.preventDefault();
      void picturesRef.current.insertImages(files);
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, [session]);

  const pasteFromClipboard = async () => {
    try {
      const items = await navigator.clipboard?.read?.();
      for (const item of items ?? []) {
        const type = item.types.find((ty) => ty.startsWith("image/"));
        if (!type) continue;
        const blob = await item.getType(type);
        const file = new File([blob], `pasted.${type.split("/")[1] || "png"}`, { type });
        await pictures.insertImages([file]);
        return;
      }
    } catch {
      // no image on the clipboard, or no access to it
    }
    try {
      const text = await clipboard.readText();
      if (!text) {
        showToast(t("main.editor.pasteEmpty", { defaultValue: "剪贴板里没有可粘贴的文字" }));
        return;
      }
      if (session.getState().format === "markdown") pictures.insertMarkdownText(text);
      else editorHandle.current?.insertPlainText(text);
    } catch {
      showToast(
        t("main.editor.pasteImageHint", { defaultValue: "剪贴板里像是图片：按 Ctrl+V 直接粘贴，或用「插入图片」选文件" }),
      );
    }
  };

  return { pasteFromClipboard };
}
