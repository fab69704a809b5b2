// What arrives from outside the editor's own handlers: the editor menu's paste, which
// takes a picture from the clipboard first and its text otherwise.

import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { clipboard } from "../../bridge";
import { insertPictures, type RichTextEditorHandle } from "../../components/editor";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "./noteSession";
import type { PictureIntake } from "./usePictureIntake";

export function useDropAndPaste(session: NoteSession, editorHandle: RefObject<RichTextEditorHandle | null>, pictures: PictureIntake) {
  const { t } = useTranslation();

  const pasteFromClipboard = async () => {
    try {
      const items = await navigator.clipboard?.read?.();
      for (const item of items ?? []) {
        const type = item.types.find((ty) => ty.startsWith("image/"));
        if (!type) continue;
        const blob = await item.getType(type);
        const file = new File([blob], `pasted.${type.split("/")[1] || "png"}`, { type });
        if (session.getState().format === "markdown") await pictures.insertImages([file]);
        else await insertPictures([file], pictures.intake);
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
      editorHandle.current?.insertText(text);
    } catch {
      showToast(
        t("main.editor.pasteImageHint", { defaultValue: "剪贴板里像是图片：按 Ctrl+V 直接粘贴，或用「插入图片」选文件" }),
      );
    }
  };

  return { pasteFromClipboard };
}
