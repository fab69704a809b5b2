// The main window's editing session: the one `NoteSession` of the window, on the host's
// commands (it starts with the lists the boot read, and its first re-list takes them), with its failures and
// notices as toasts, the cross-window save lock, and the editor read at every switch.

import { useEffect, useMemo, type RefObject } from "react";
import {
  getFileModifiedTime,
  imagesGetBaseDir,
  notesBackupOriginal,
  notesCreate,
  notesDelete,
  notesGet,
  notesImportMarkdown,
  notesUpdate,
  readExternalFile,
  saveExternalFile,
} from "../../api/commands";
import { bootListing, takeBootCategories, takeBootNotes } from "../../api/bootConfig";
import { toAssetUrl } from "../../bridge";
import type { RichTextEditorHandle } from "../../components/editor";
import { i18n } from "../../i18n";
import { askConfirm } from "../../lib/confirm";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";
import { acrossWindows } from "../../lib/windowLock";
import { keepDraftOnce } from "../../session/noteDrafts";
import { NoteSession } from "../../session/noteSession";
import { otherVersionKeptText, storedAgainText } from "../../session/otherVersion";
import type { SessionCommands } from "../../session/types";
import type { MainWindowSlots } from "./slots";

// After the next frame has painted; a page that paints none (hidden) goes on after 100 ms.
function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });
}

export function useMainSession(slotsRef: RefObject<MainWindowSlots>, editorHandle: RefObject<RichTextEditorHandle | null>): NoteSession {
  const session = useMemo(() => {
    const commands: SessionCommands = {
      // The first re-list (the start-up's) takes the lists the boot read.
      notesList: takeBootNotes,
      notesGet,
      notesCreate,
      notesUpdate,
      notesDelete,
      notesImportMarkdown,
      notesBackupOriginal,
      listCategories: takeBootCategories,
      readExternalFile,
      saveExternalFile,
      getFileModifiedTime,
      imagesGetBaseDir,
    };
    return new NoteSession({
      commands,
      showError: (error) => showToast(formatError(error), "error"),
      assetUrl: toAssetUrl,
      confirm: askConfirm,
      onSaved: () => slotsRef.current.onSaved?.(),
      onOtherVersionKept: (title) => showToast(otherVersionKeptText(title)),
      onStoredAgain: (title) => showToast(storedAgainText(title)),
      keepDraft: keepDraftOnce,
      onDiskWon: (draft) =>
        showToast(
          i18n.t("main.editor.diskWon", {
            path: draft,
            defaultValue: "这个文件在别处改过：现在显示的是磁盘上的内容，没保存的文字已留作草稿：{{path}}",
          }),
        ),
      pageHidden: () => document.hidden,
      exclusive: acrossWindows,
      yieldToInput: () => new Promise((resolve) => setTimeout(resolve, 0)),
      afterNextPaint,
      // The lists the boot read, shown by the first render.
      firstList: bootListing() ?? undefined,
    });
  }, [slotsRef]);
  useEffect(() => () => session.dispose(), [session]);
  // A switch or save takes what the editor holds at that moment, not only what it last reported.
  useEffect(() => {
    session.setEditorReader(() => {
      if (session.getState().format === "markdown") {
        return document.querySelector<HTMLTextAreaElement>("[data-editor-area] textarea[data-md-source]")?.value ?? null;
      }
      const surface = editorHandle.current?.element();
      return surface?.isConnected ? surface.innerHTML : null;
    });
    return () => session.setEditorReader(null);
  }, [session, editorHandle]);
  return session;
}
