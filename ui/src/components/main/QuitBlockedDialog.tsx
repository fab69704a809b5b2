// The word after a quit that an editor could not save for (the host's quit-save-failed):
// the open note's unsaved text is kept as a draft file first (each notepad or note tile that
// failed kept its own and named it in its failure), and the dialog names every one;
// "重试" asks the editors to save again, "仍然退出" ends the application without them.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { quitApplication } from "../../api/mainWindow";
import { listen } from "../../bridge";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";
import { draftsToName, keepDraftOnce } from "../../session/noteDrafts";
import type { NoteSession } from "../../session/noteSession";
import { DialogOverlay } from "./Dialog";

/** Keeps the unsaved text of the open note as a draft; its path, or null when there is none or it failed. */
async function keepDraft(session: NoteSession): Promise<string | null> {
  const unsaved = session.unsavedText();
  return unsaved ? keepDraftOnce(unsaved) : null;
}

export function QuitBlockedDialog({ session }: { session: NoteSession }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<{ draft: string | null } | null>(null);

  useEffect(() => {
    const stop = listen<string[]>("quit-save-failed", async (failures) => {
      // This window's own text, and the drafts that the windows which failed kept.
      const draft = draftsToName(await keepDraft(session), failures);
      setShown({ draft });
    }).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, [session]);

  if (!shown) return null;
  const answer = (skipSave: boolean) => {
    setShown(null);
    quitApplication(skipSave).catch((error: unknown) => showToast(formatError(error), "error"));
  };
  const message = shown.draft
    ? t("main.quit.blockedDraft", {
        path: shown.draft,
        defaultValue: "有笔记没能保存，所以还没有退出。未保存的文字已留作草稿：{{path}}",
      })
    : t("main.quit.blocked", { defaultValue: "有笔记没能保存，所以还没有退出。仍然退出时，没保存的文字会丢失。" });
  return (
    <DialogOverlay attribute="data-quit-blocked" cardClassName="w-[360px] rounded-2xl bg-cloud p-4 shadow-xl" onDismiss={() => setShown(null)}>
      <p className="text-14 font-medium text-ink">{t("main.quit.title", { defaultValue: "没有退出" })}</p>
      <p className="mt-2 whitespace-pre-wrap break-all text-13 text-ink" data-quit-blocked-message="">
        {message}
      </p>
      <div className="mt-4 flex justify-end gap-2">
        <button
          type="button"
          className="rounded-lg px-3 py-1 text-12 text-ink-soft hover:bg-paper-deep/60"
          data-quit-anyway=""
          onClick={() => answer(true)}
        >
          {t("main.quit.anyway", { defaultValue: "仍然退出" })}
        </button>
        <button type="button" className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white" data-quit-retry="" onClick={() => answer(false)}>
          {t("main.quit.retry", { defaultValue: "重试" })}
        </button>
      </div>
    </DialogOverlay>
  );
}
