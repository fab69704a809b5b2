// What arrives from outside the editor's own handlers: the editor menu's paste (a
// picture from the clipboard first, its text otherwise, each into the open note as its
// format takes it) and a picture pasted while nothing is open, which makes a note first.

import { useEffect, useRef, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { clipboard } from "../../bridge";
import { pictureFiles, type RichTextEditorHandle } from "../../components/editor";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "./noteSession";
import type { PictureIntake } from "./usePictureIntake";

export function useDropAndPaste(session: NoteSession, editorHandle: RefObject<RichTextEditorHandle | null>, pictures: PictureIntake) {
  const { t } = useTranslation();
  const picturesRef = useRef(pictures);
  picturesRef.current = pictures;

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
      else editorHandle.current?.insertText(text);
    } catch {
      showToast(
        t("main.editor.pasteImageHint", { defaultValue: "剪贴板里像是图片：按 Ctrl+V 直接粘贴，或用「插入图片」选文件" }),
      );
    }
  };

  return { pasteFromClipboard };
}
