// The recycle panel: the notes in the application trash, restored by right click
// and a confirmation.

import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { notesTrashList, notesTrashRestore } from "../../api/commands";
import { formatError } from "../../lib/errors";
import { deletionTimeText } from "../../lib/noteTimes";
import type { TrashEntry } from "../../lib/noteTypes";
import { showToast } from "../../lib/toast";
import { DialogActions } from "./Dialog";

const SHOWN = 8;

export function RecyclePanel({ onClose, onRestored }: { onClose(): void; onRestored(): void }) {
  const { t } = useTranslation();
  const [entries, setEntries] = useState<TrashEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<TrashEntry | null>(null);

  const load = useCallback(async () => {
    try {
      setEntries(await notesTrashList());
    } catch (error) {
      showToast(formatError(error), "error");
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const titleOf = (entry: TrashEntry) =>
    entry.note.title.trim() || t("common.untitledNote", { defaultValue: "无标题笔记" });

  const restore = async () => {
    if (busy || !confirming) return;
    setBusy(true);
    try {
      await notesTrashRestore(confirming.note.id);
      setConfirming(null);
      await load();
      onRestored();
      showToast(t("recycle.restored", { defaultValue: "已恢复到笔记栏" }));
    } catch (error) {
      showToast(formatError(error), "error");
    } finally {
      setBusy(false);
    }
  };

  const now = new Date();
  const days = { today: t("recycle.today", { defaultValue: "今天" }), yesterday: t("recycle.yesterday", { defaultValue: "昨天" }) };

  return (
    <div className="relative flex h-full w-[360px] flex-col" data-recycle-panel="">
      <div className="flex h-12 shrink-0 items-center justify-between px-4">
        <h2 className="text-sm font-medium text-ink">{t("recycle.title", { defaultValue: "回收站" })}</h2>
        <button
          type="button"
          title={t("recycle.close", { defaultValue: "关闭回收站" })}
          aria-label={t("recycle.close", { defaultValue: "关闭回收站" })}
          onClick={onClose}
          className="flex h-7 w-7 items-center justify-center rounded-lg text-ink-soft hover:bg-paper-deep/60"
        >
          <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden>
            <path d="M6 6l12 12M18 6 6 18" />
          </svg>
        </button>
      </div>
      <p className="px-4 pb-2 text-12 text-ink-faint">
        {t("recycle.hint", { count: SHOWN, defaultValue: "这里是最近删除的 {{count}} 篇笔记，右键可恢复。" })}
      </p>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-4">
        {!loading && entries.length === 0 && (
          <div className="py-10 text-center text-12 text-ink-faint" data-recycle-empty="">
            {t("recycle.empty", { defaultValue: "回收站是空的" })}
          </div>
        )}
        {entries.slice(0, SHOWN).map((entry) => {
          const time = deletionTimeText(entry.deletedAt, now, days);
          return (
            <div
              key={`${entry.note.id}:${entry.trashFileName}`}
              data-recycle-entry={entry.note.id}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                setConfirming(entry);
              }}
              className="mb-1.5 rounded-xl bg-card px-3 py-2.5 shadow-[0_1px_2px_var(--color-shadow)]"
            >
              <div className="truncate text-13 text-ink">{titleOf(entry)}</div>
              <div className="mt-0.5 text-11 text-ink-faint">
                {time}
                {entry.note.category ? ` · ${entry.note.category}` : ""}
              </div>
            </div>
          );
        })}
      </div>
      {confirming && (
        <div className="absolute inset-0 z-10 flex items-center justify-center bg-black/10" onClick={() => setConfirming(null)}>
          <div className="w-[280px] rounded-2xl bg-cloud p-4 shadow-xl" onClick={(e) => e.stopPropagation()} data-recycle-confirm="">
            <p className="text-13 text-ink">
              {t("recycle.confirm", { title: titleOf(confirming), defaultValue: "把「{{title}}」恢复到笔记栏？" })}
            </p>
            <div className="mt-3 flex justify-end gap-2">
              <DialogActions
                onCancel={() => setConfirming(null)}
                onConfirm={() => void restore()}
                disabled={busy}
                confirmLabel={t("recycle.restore", { defaultValue: "恢复" })}
                data-recycle-restore=""
              />
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
