// The sidebar's external files: the files opened from outside the data folder, above
// the notes, each with its path and a button that takes it off the list.

import { useTranslation } from "react-i18next";
import type { ExternalFileEntry } from "../../lib/externalFiles";

export interface SidebarExternalFilesProps {
  files: readonly ExternalFileEntry[];
  openId: string | null;
  onSelect(path: string): void;
  onRemove(path: string): void;
}

export function SidebarExternalFiles({ files, openId, onSelect, onRemove }: SidebarExternalFilesProps) {
  const { t } = useTranslation();
  if (files.length === 0) return null;
  return (
    <div className="mb-2" data-external-files="">
      <div className="px-3.5 pt-1 text-11 text-ink-faint">
        {t("common.externalFileCount", { count: files.length, defaultValue: "{{count}} 个外部文件" })}
      </div>
      <div className="px-3.5 pt-1.5 pb-1 text-11 font-medium text-ink-soft">
        {t("main.externalFiles.title", { defaultValue: "外部文件" })}
      </div>
      {files.map((file) => {
        const open = file.id === openId;
        return (
          <div
            key={file.id}
            role="button"
            tabIndex={-1}
            data-external-file={file.path}
            onClick={() => onSelect(file.path)}
            className={`group relative mx-1.5 my-0.5 flex cursor-default items-start gap-2 rounded-lg py-2 pr-2 pl-3 ${
              open ? "bg-bamboo-mist" : "hover:bg-paper-deep/50"
            }`}
          >
            {open && <span className="absolute top-2 bottom-2 left-0 w-[3px] rounded bg-bamboo" aria-hidden />}
            <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" className="mt-0.5 shrink-0 text-ink-faint" aria-hidden>
              <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
              <path d="M14 3v5h5" />
            </svg>
            <div className="min-w-0 flex-1">
              <div className={`truncate text-13 ${open ? "font-medium text-bamboo" : "text-ink"}`}>{file.title}</div>
              <div className="line-clamp-2 text-11 break-all text-ink-faint">{file.path}</div>
            </div>
            <button
              type="button"
              title={t("main.externalFiles.remove", { defaultValue: "从列表移除" })}
              data-external-remove=""
              onClick={(e) => {
                e.stopPropagation();
                onRemove(file.path);
              }}
              className="invisible flex h-5 w-5 shrink-0 items-center justify-center rounded text-ink-faint group-hover:visible hover:bg-paper-deep"
            >
              <svg width="10" height="10" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.4" aria-hidden>
                <path d="M6 6l12 12M18 6 6 18" />
              </svg>
            </button>
          </div>
        );
      })}
    </div>
  );
}
