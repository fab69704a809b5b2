// The note picker for links between notes: notes grouped by category as trees,
// filtered by the list search's rule; a double click or "确定" inserts the link.

import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { noteDisplayTitle } from "../../lib/noteFilter";
import type { NoteMetadata } from "../../lib/noteTypes";
import { insertNoteSections } from "../../lib/notePicker";
import { DialogActions, DialogOverlay } from "./Dialog";

export function InsertNoteDialog({
  notes,
  currentTitle,
  onCancel,
  onConfirm,
}: {
  notes: readonly NoteMetadata[];
  currentTitle: string;
  onCancel(): void;
  onConfirm(id: string): void;
}) {
  const { t } = useTranslation();
  const untitled = t("common.untitledNote", { defaultValue: "无标题笔记" });
  const uncategorized = t("main.category.uncategorized", { defaultValue: "未分类" });
  const [query, setQuery] = useState("");
  const [picked, setPicked] = useState<string | null>(null);
  const [closedCategories, setClosedCategories] = useState<ReadonlySet<string>>(new Set());
  const [closedParents, setClosedParents] = useState<ReadonlySet<string>>(new Set());

  const sections = useMemo(() => insertNoteSections(notes, query), [notes, query]);

  const toggle = (set: ReadonlySet<string>, key: string) => {
    const next = new Set(set);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    return next;
  };

  return (
    <DialogOverlay
      attribute="data-insert-note-dialog"
      cardClassName="flex max-h-[70vh] w-[360px] flex-col rounded-2xl bg-cloud shadow-xl"
      onDismiss={onCancel}
    >
      <div className="border-b border-paper-deep px-4 pt-3 pb-2">
        <div className="text-13 font-medium text-ink">{t("main.editor.insertNote", { defaultValue: "插入笔记" })}</div>
        <div className="truncate text-11 text-ink-faint">{currentTitle.trim() || untitled}</div>
        <input
          autoFocus
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder={t("main.insertNote.searchPlaceholder", { defaultValue: "搜索…" })}
          className="mt-2 h-8 w-full rounded-lg border border-paper-deep bg-card px-2 text-12 outline-none"
        />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto py-1">
        {sections.length === 0 && (
          <div className="py-8 text-center text-12 text-ink-faint">
            {t("main.insertNote.empty", { defaultValue: "没有可选的笔记" })}
          </div>
        )}
        {sections.map((section) => {
          const open = !closedCategories.has(section.name);
          return (
            <div key={section.name || "\u0000"}>
              <button
                type="button"
                className="flex w-full items-center gap-1 px-3 py-1 text-left text-12 text-ink-soft hover:bg-paper-deep/50"
                onClick={() => setClosedCategories((s) => toggle(s, section.name))}
              >
                <span className={`inline-block transition-transform ${open ? "rotate-90" : ""}`}>›</span>
                {section.name || uncategorized}
              </button>
              {open &&
                section.rows
                  .filter((r) => !r.ancestors.some((a) => closedParents.has(a)))
                  .map((row) => (
                    <div
                      key={row.note.id}
                      data-insert-note-id={row.note.id}
                      onClick={() => setPicked(row.note.id)}
                      onDoubleClick={() => onConfirm(row.note.id)}
                      className={`flex cursor-default items-center gap-1 py-1 pr-3 text-12 ${
                        picked === row.note.id ? "bg-bamboo-mist text-bamboo" : "text-ink hover:bg-paper-deep/50"
                      }`}
                      style={{ paddingLeft: 10 + 16 * (row.depth + 1) }}
                    >
                      {row.hasChildren && (
                        <button
                          type="button"
                          className={`inline-block w-3 transition-transform ${closedParents.has(row.note.id) ? "" : "rotate-90"}`}
                          onClick={(e) => {
                            e.stopPropagation();
                            setClosedParents((s) => toggle(s, row.note.id));
                          }}
                        >
                          ›
                        </button>
                      )}
                      <span className="truncate">{noteDisplayTitle(row.note, untitled)}</span>
                    </div>
                  ))}
            </div>
          );
        })}
      </div>
      <div className="flex justify-end gap-2 border-t border-paper-deep px-4 py-2.5">
        <DialogActions onCancel={onCancel} onConfirm={() => picked && onConfirm(picked)} disabled={picked === null} />
      </div>
    </DialogOverlay>
  );
}
