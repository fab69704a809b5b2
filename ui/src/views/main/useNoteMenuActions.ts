// What the note menu and the new-note menu do: pin, previews, a child note, to-do,
// format conversion, export, delete and move (for the whole selection when several
// notes are selected), and the new rich-text, Markdown or imported note.

import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { notesCreate, notesGet, notesSetParent, notesSetPinned, notesUpdate, saveExternalFile } from "../../api/commands";
import { pickExportPath, pickNoteFile } from "../../api/fileDialogs";
import { paths } from "../../bridge";
import { askConfirm } from "../../lib/confirm";
import type { DropTarget } from "../../components/main/NoteList";
import type { NoteMenuAction } from "../../components/main/NoteMenu";
import type { TodoSource } from "../../components/main/NoteToTodoDialog";
import { htmlToMarkdown } from "../../lib/htmlToMarkdown";
import { normalizeImageSources } from "../../lib/imageSources";
import { plainTextToHtml } from "../../lib/markdownToHtml";
import { formatError } from "../../lib/errors";
import { exportDefaultPath, exportRecord } from "../../lib/noteExport";
import { noteDisplayTitle } from "../../lib/noteFilter";
import type { NoteMetadata } from "../../lib/noteTypes";
import { showToast } from "../../lib/toast";
import { catchTypeAhead, isCatchingFor, takeTypeAhead } from "../../lib/typeAhead";
import { acrossWindows } from "../../lib/windowLock";
import type { NoteSession } from "../../session/noteSession";
import type { Menus } from "./useMenus";
import type { NoteListUi } from "../../hooks/useNoteListUi";

export function useNoteMenuActions(
  session: NoteSession,
  ui: NoteListUi,
  menus: Menus,
  commitDrop: (id: string, target: DropTarget) => Promise<void>,
  openTodoDialog: (source: TodoSource) => void,
) {
  const { t } = useTranslation();
  const creating = useRef<Promise<void>>(Promise.resolve());
  const untitled = () => t("common.untitledNote", { defaultValue: "无标题笔记" });

  /** The notes a menu action applies to: the selection when it holds several, else the clicked one. */
  const targetsOf = (clicked: string) => (ui.selection && ui.selection.length > 1 ? [...ui.selection] : [clicked]);

  const onNoteMenuAction = async (action: NoteMenuAction) => {
    const menu = menus.noteMenu;
    if (!menu) return;
    const clicked = session.listEntry(menu.noteId);
    menus.closeMenus();
    if (!clicked) return;
    const targets = targetsOf(clicked.id);
    const endSelection = () => ui.selection !== null && ui.setSelection(null);
    switch (action) {
      case "pin": {
        endSelection();
        const pinned = !clicked.pinned;
        session.patchNotes((notes) => notes.map((n) => (targets.includes(n.id) ? { ...n, pinned } : n)));
        for (const id of targets) {
          try {
            await notesSetPinned(id, pinned);
          } catch (error) {
            session.patchNotes((notes) => notes.map((n) => (n.id === id ? { ...n, pinned: !pinned } : n)));
            showToast(formatError(error), "error");
          }
        }
        break;
      }
      case "toggleAllPreview":
        endSelection();
        ui.togglePreviews();
        break;
      case "addChild": {
        endSelection();
        if (!(await session.saveForSwitch())) return;
        try {
          const child = await notesCreate({ title: "", content: "", category: clicked.category || "", format: "html" });
          await notesSetParent(child.id, clicked.id);
          const entry = { ...child, parentId: clicked.id };
          session.putNote(entry);
          ui.setAnimateChildId(child.id);
          ui.expandParent(clicked.id);
          await session.openNote(child.id);
        } catch (error) {
          showToast(formatError(error), "error");
        }
        break;
      }
      case "toTodo":
        openTodoDialog({
          kind: "notes",
          ids: targets,
          clickedId: clicked.id,
          title: noteDisplayTitle(clicked, untitled()),
        });
        break;
      case "convertFormat":
        endSelection();
        await convertFormat(clicked);
        break;
      case "export":
        endSelection();
        await exportNoteById(clicked.id);
        break;
      case "delete":
        endSelection();
        await session.deleteNotes(targets);
        break;
      case "move":
        break;
    }
  };

  /** The note menu's move page: every target goes to the end of `category`. */
  const moveTo = (noteId: string, category: string) => {
    const targets = targetsOf(noteId);
    menus.closeMenus();
    if (ui.selection !== null) ui.setSelection(null);
    void (async () => {
      for (const id of targets) await commitDrop(id, { category, anchor: null, after: true });
    })();
  };

  const convertFormat = async (note: NoteMetadata) => {
    const toMarkdown = note.format !== "markdown";
    const question = toMarkdown
      ? t("noteMenu.toMarkdownConfirm", {
          defaultValue: "转成 Markdown 后，字体颜色、字号、图片宽度这类富文本格式会丢失（标题、加粗、列表、链接、表格这些会保留）。确定要转吗？",
        })
      : t("noteMenu.toRichTextConfirm", {
          defaultValue: "转回富文本会把 Markdown 原文渲染成 HTML，之后这篇就不再是纯 .md 文件了。确定要转吗？",
        });
    if (!(await askConfirm(question))) return;
    if (!(await session.saveForSwitch())) return;
    try {
      // Read, converted and written back in one turn of the windows saving this note, so
      // that a notepad's or tile's save cannot land between the read and the write (and be
      // written over); a save that waited keeps the converted note as another version.
      const saved = await acrossWindows(`note-save:${note.id}`, async () => {
        const full = await notesGet(note.id);
        const content = toMarkdown ? htmlToMarkdown(normalizeImageSources(full.content)) : plainTextToHtml(full.content);
        return notesUpdate(note.id, {
          title: full.title,
          content,
          category: full.category || "",
          format: toMarkdown ? "markdown" : "html",
        });
      });
      session.putNote(saved);
      if (session.getState().openId === note.id) await session.openNote(note.id);
      showToast(
        toMarkdown
          ? t("main.editor.convertedToMarkdown", { defaultValue: "已转成 Markdown" })
          : t("main.editor.convertedToRichText", { defaultValue: "已转成富文本" }),
      );
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  const exportNoteById = async (id: string) => {
    let note;
    try {
      note = await notesGet(id);
    } catch (error) {
      showToast(formatError(error), "error");
      return;
    }
    const record = exportRecord(note, untitled());
    const isMd = record.fileName.endsWith(".md");
    const desktop = await paths.desktopDir().catch(() => null);
    let path: string | null;
    try {
      path = await pickExportPath(exportDefaultPath(desktop, record.fileName), [
        {
          name: isMd
            ? t("fileDialog.markdownFiles", { defaultValue: "Markdown 文件" })
            : t("fileDialog.textFiles", { defaultValue: "文本文件" }),
          extensions: [isMd ? "md" : "txt"],
        },
      ]);
    } catch (error) {
      showToast(error instanceof Error && error.message ? error.message : formatError(error) || t("fileDialog.saveDialogFailed", { defaultValue: "打不开保存对话框" }), "error");
      return;
    }
    if (!path) return;
    try {
      await saveExternalFile(path, record.text);
      showToast(t("noteMenu.exported", { path, defaultValue: "已导出：{{path}}" }), "info", { center: true, duration: 3000 });
    } catch (error) {
      showToast(formatError(error) || t("noteMenu.exportWriteFailed", { defaultValue: "写入失败" }), "error");
    }
  };

  const onNewNote = async (kind: "html" | "markdown" | "import") => {
    if (kind !== "import") {
      // What the user types before the new title can take it waits for the title. Notes
      // chosen in quick turn are made one after another: each one's Save(false) then
      // stores the one before with the title typed for it.
      const ticket = catchTypeAhead();
      const made = (creating.current = creating.current.then(async () => {
        const ok = await session.createNote(kind, () => (isCatchingFor(ticket) ? null : takeTypeAhead(ticket)));
        if (!ok) takeTypeAhead(ticket);
      }));
      await made;
      return;
    }
    try {
      const path = await pickNoteFile([
        { name: t("fileDialog.noteFiles", { defaultValue: "笔记文件" }), extensions: ["md", "markdown", "txt"] },
      ]);
      if (!path) return;
      await session.importPaths([path]);
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  return { onNoteMenuAction, moveTo, onNewNote };
}
