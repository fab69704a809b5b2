// What keeps typed text safe at the window's edges: Ctrl+S saves the open item, a
// window that is hidden or closed saves what is pending first, and the save
// hand-off (a quit, the session's end, the update installer) answers only after the
// save chain has stored it, and a todo text still being edited in place too.

import { useEffect, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { updateInstallPrepareReport } from "../../api/commands";
import { currentWindow, listen } from "../../bridge";
import { formatError } from "../../lib/errors";
import { keepDraftOnce, withDraft } from "../../session/noteDrafts";
import { commitOpenEdits } from "../../session/openEdits";
import type { NoteSession } from "../../session/noteSession";

/** The window's own close button: the pending save first; a failed save keeps the window (and the text) open. */
export async function closeAfterSave(session: NoteSession): Promise<void> {
  if (!(await session.save(false))) return;
  await currentWindow.close().catch(() => undefined);
}

export function useSaveProtection(session: NoteSession, windowLabel: RefObject<string>): void {
  const { t } = useTranslation();

  // Hidden (closed to the tray, minimised away) or going: what is pending is saved now.
  useEffect(() => {
    const flush = () => {
      if (document.visibilityState === "hidden") void session.save(false);
    };
    document.addEventListener("visibilitychange", flush);
    window.addEventListener("pagehide", flush);
    return () => {
      document.removeEventListener("visibilitychange", flush);
      window.removeEventListener("pagehide", flush);
    };
  }, [session]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        void session.save(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [session]);

  useEffect(() => {
    const stop = listen<{ requestId: string }>("update://prepare-install", async (payload) => {
      const requestId = payload?.requestId;
      const fallback = t("settings.update.error.installSaveFailed", {
        defaultValue: "安装前自动保存失败，请先处理当前笔记后重试",
      });
      // A todo's text still being edited in place is stored as leaving its field would.
      const editFailure = await commitOpenEdits();
      let result: { status: "ready" | "failed"; message?: string };
      try {
        result = await session.prepareInstall();
        if (result.status === "failed" && !result.message) result.message = fallback;
      } catch (error) {
        result = { status: "failed", message: error instanceof Error ? error.message : fallback };
      }
      if (editFailure && result.status === "ready") result = { status: "failed", message: formatError(editFailure) };
      // Kept before the answer: a session's end does not wait for the user.
      const unsaved = result.status === "failed" ? session.unsavedText() : null;
      if (unsaved) result.message = withDraft(result.message ?? fallback, await keepDraftOnce(unsaved));
      await updateInstallPrepareReport(requestId, windowLabel.current, result.status, result.message).catch(() => undefined);
    }).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, [session, windowLabel, t]);
}
