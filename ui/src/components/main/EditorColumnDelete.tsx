// The editor bar's delete button and its inline confirmation, which fades out before
// the note is deleted (once, however often it is clicked while it fades); a newly
// opened item closes a confirmation still shown. A
// delete confirmed while the confirmation fades is made by the save hand-off (a quit,
// the session's end) if that comes first.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { storeAfter } from "../../session/openEdits";
import { BarButton } from "./EditorColumnButtons";

const CONFIRM_FADE_MS = 150;

export function EditorColumnDelete({ disabled, resetSerial, onDelete }: { disabled: boolean; resetSerial: number; onDelete(): void | Promise<void> }) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState<"open" | "closing" | null>(null);
  useEffect(() => setConfirming(null), [resetSerial]);

  const finishConfirm = (act: boolean) => {
    // Answered already: the rest of a double click on the fading confirmation does nothing.
    if (confirming !== "open") return;
    setConfirming("closing");
    if (!act) {
      setTimeout(() => setConfirming(null), CONFIRM_FADE_MS);
      return;
    }
    storeAfter(CONFIRM_FADE_MS, async () => {
      setConfirming(null);
      await onDelete();
    });
  };

  if (confirming) {
    return (
      <div
        className={`flex items-center gap-1 text-12 transition-opacity duration-150 ${confirming === "closing" ? "opacity-0" : "opacity-100"}`}
        data-delete-confirm=""
      >
        <span className="text-ink-soft">{t("main.editor.confirmDelete", { defaultValue: "确认删除？" })}</span>
        <button type="button" data-delete-confirm-yes="" onClick={() => finishConfirm(true)} className="rounded-md bg-red-600 px-2 py-0.5 text-white">
          {t("common.delete", { defaultValue: "删除" })}
        </button>
        <button type="button" onClick={() => finishConfirm(false)} className="rounded-md px-2 py-0.5 text-ink-soft hover:bg-paper-deep/60">
          {t("common.cancel", { defaultValue: "取消" })}
        </button>
      </div>
    );
  }
  return (
    <BarButton
      data-delete-note=""
      disabled={disabled}
      title={t("noteMenu.delete", { defaultValue: "删除笔记" })}
      onClick={() => setConfirming("open")}
    >
      <path d="M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3" />
    </BarButton>
  );
}
