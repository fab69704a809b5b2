// The notepad's "open" tab: the notes to open, searched like the sidebar.

import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { openNoteInEditor } from "../../api/surfaces";
import { formatError } from "../../lib/errors";
import { filterNotes, noteDisplayTitle } from "../../lib/noteFilter";
import { metaStamp } from "../../lib/noteTimes";
import type { NoteMetadata } from "../../lib/noteTypes";
import { showToast } from "../../lib/toast";

export function NotepadOpenList({ notes, onOpen }: { notes: NoteMetadata[]; onOpen(id: string): void }) {
  const { t } = useTranslation();
  const [query, setQuery] = useState("");
  const shown = useMemo(() => filterNotes(notes, query), [notes, query]);
  return (
    <div className="flex min-h-0 flex-1 flex-col px-3 pt-2 pb-2" data-pad-open-list="">
      <div className="flex items-center gap-1 rounded-md border border-paper-deep bg-cloud px-2">
        <input
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder={t("notepad.search.placeholder", { defaultValue: "搜索笔记…" })}
          className="min-w-0 flex-1 bg-transparent py-1 text-12 text-ink outline-none placeholder:text-ink-faint"
          data-pad-search=""
        />
        {query && (
          <button
            type="button"
            title={t("notepad.search.clear", { defaultValue: "清空搜索" })}
            aria-label={t("notepad.search.clear", { defaultValue: "清空搜索" })}
            className="text-12 text-ink-faint hover:text-ink"
            onClick={() => setQuery("")}
          >
            ×
          </button>
        )}
      </div>
      <div className="mt-2 min-h-0 flex-1 overflow-y-auto">
        {notes.length === 0 ? (
          <div className="py-6 text-center text-12 text-ink-faint">{t("notepad.emptyState", { defaultValue: "还没有可打开的笔记" })}</div>
        ) : shown.length === 0 ? (
          <div className="py-6 text-center text-12 text-ink-faint">{t("notepad.search.noResults", { defaultValue: "没有匹配的笔记" })}</div>
        ) : (
          shown.map((note) => (
            <div
              key={note.id}
              role="button"
              tabIndex={0}
              data-pad-open-note={note.id}
              className="group relative cursor-pointer rounded-md px-2 py-1.5 hover:bg-paper-deep/50"
              onClick={() => onOpen(note.id)}
              onKeyDown={(e) => {
                if (e.key === "Enter") onOpen(note.id);
              }}
            >
              <div className="flex items-baseline gap-2">
                <span className="min-w-0 flex-1 truncate text-13 text-ink">{noteDisplayTitle(note)}</span>
                <span className="shrink-0 text-11 text-ink-faint">{metaStamp(note.updatedAt)}</span>
              </div>
              <div className="truncate text-11 text-ink-faint">{note.preview || t("common.blankNote", { defaultValue: "空白笔记" })}</div>
              <button
                type="button"
                title={t("notepad.tooltip.openInEditor", { defaultValue: "在编辑器中打开" })}
                aria-label={t("notepad.tooltip.openInEditor", { defaultValue: "在编辑器中打开" })}
                className="absolute top-1.5 right-2 hidden rounded px-1 text-11 text-bamboo group-hover:block"
                onClick={(e) => {
                  e.stopPropagation();
                  void openNoteInEditor(note.id).catch((error: unknown) => showToast(formatError(error)));
                }}
              >
                ↗
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
