// What keeps typed text safe at the window's edges: Ctrl+S saves the open item, and
// the update installer's hand-off answers only after the save chain has stored it.

import { useEffect, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { updateInstallPrepareReport } from "../../api/commands";
import { listen } from "../../bridge";
import type { NoteSession } from "./noteSession";

export function useSaveProtection(session: NoteSession, windowLabel: RefObject<string>): void {
  const { t } = useTranslation();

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
      let result: { status: "ready" | "failed"; message?: string };
      try {
        result = await session.prepareInstall();
        if (result.status === "failed" && !result.message) result.message = fallback;
      } catch (error) {
        result = { status: "failed", message: error instanceof Error ? error.message : fallback };
      }
      await updateInstallPrepareReport(requestId, windowLabel.current, result.status, result.message).catch(() => undefined);
    }).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, [session, windowLabel, t]);
}
