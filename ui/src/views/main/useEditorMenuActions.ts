// What the editor's context menu does: open, copy, expand or delete a URL link, cut,
// copy (a picture as PNG), paste, select all, and selected text to a to-do.

import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { clipboard, opener } from "../../bridge";
import type { RichTextEditorHandle } from "../../components/editor";
import type { EditorMenuAction, EditorMenuState } from "../../components/main/EditorMenu";
import type { TodoSource } from "../../components/main/NoteToTodoDialog";
import { selectionToPlainText } from "../../components/editor/selectionText";
import { todoTextFromSelection } from "../../lib/todoText";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";
import { setUrlLinkExpanded } from "../../lib/urlLinks";
import { copyImageAsPng } from "./copyImage";

export function useEditorMenuActions(
  editorHandle: RefObject<RichTextEditorHandle | null>,
  paste: () => Promise<void>,
  openTodoDialog: (source: TodoSource) => void,
) {
  const { t } = useTranslation();

  const onEditorMenuAction = async (action: EditorMenuAction, menu: EditorMenuState) => {
    const handle = editorHandle.current;
    switch (action) {
      case "openUrl": {
        const url = menu.link?.getAttribute("data-zindle-url") ?? menu.link?.getAttribute("href");
        if (url) void opener.openUrl(url).catch((e) => showToast(formatError(e), "error"));
        break;
      }
      case "toggleUrl":
      case "deleteUrl": {
        if (!menu.link) break;
        if (action === "deleteUrl") menu.link.remove();
        else {
          setUrlLinkExpanded(menu.link, !menu.linkExpanded, t("main.editor.urlLabel", { defaultValue: "【网址】" }));
        }
        handle?.emitNow();
        break;
      }
      case "copyUrl": {
        const url = menu.link?.getAttribute("data-zindle-url") ?? menu.link?.getAttribute("href") ?? "";
        void clipboard.writeText(url).catch(() => undefined);
        break;
      }
      case "cut":
      case "selectAll":
        if (handle) handle.execCommand(action);
        else document.execCommand(action);
        break;
      case "copy": {
        if (menu.image) {
          await copyImageAsPng(menu.image);
          break;
        }
        if (handle) handle.execCommand("copy");
        else document.execCommand("copy");
        const selection = window.getSelection();
        if (selection && selection.rangeCount > 0 && !selection.isCollapsed) {
          const text = selectionToPlainText(selection.getRangeAt(0)) ?? selection.toString();
          void clipboard.writeText(text).catch(() => undefined);
        }
        break;
      }
      case "paste":
        await paste();
        break;
      case "toTodo": {
        const raw = handle?.getSelectionTextForMenu().text ?? window.getSelection()?.toString() ?? "";
        const text = todoTextFromSelection(raw);
        if (!text) showToast(t("noteMenu.toTodoNoSelection", { defaultValue: "请先选中要转换的文字" }));
        else openTodoDialog({ kind: "text", text });
        break;
      }
    }
  };

  return { onEditorMenuAction };
}
