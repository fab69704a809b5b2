// A notepad's body: the header with its two tabs (the text, the "open" list) and its
// pin and close buttons, then the title and editor with the status line, or the list.

import type { ReactNode, RefObject } from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../../bridge/window";
import { NotepadOpenList } from "../../components/surfaces/NotepadOpenList";
import { exemptFromWindowDrag, NOTEPAD_STATUS_TEXT, notepadCharCount, type NotepadStatus } from "../../lib/notepad";
import type { NoteFormat, NoteMetadata } from "../../lib/noteTypes";
import type { NotepadTab } from "../../session/useNotepadSession";
import { TabButton, TileButton } from "./SurfaceParts";

export interface PadBodyProps {
  tab: NotepadTab;
  noteId: string | null;
  content: string;
  format: NoteFormat;
  status: NotepadStatus;
  notes: NoteMetadata[];
  editorBox: RefObject<HTMLDivElement | null>;
  titleInput: ReactNode;
  editor: ReactNode;
  onFirstTab(): void;
  onOpenTab(): void;
  onPin(): void;
  onClose(): void;
  onClear(): void;
  onSave(): void;
  onOpenNote(id: string): void;
}

export function PadBody(props: PadBodyProps) {
  const { t } = useTranslation();
  const { tab, status } = props;
  const statusText = NOTEPAD_STATUS_TEXT[status];
  return (
    <div data-surface-mode="pad" className="app-surface-frame relative flex h-full w-full flex-col overflow-hidden border border-paper-deep bg-paper">
      <div
        className="flex items-center gap-1 px-3 pt-2 pb-1.5"
        data-pad-header=""
        onMouseDown={(e) => {
          if (e.button === 0 && !exemptFromWindowDrag(e.target)) void currentWindow.startDragging().catch(() => undefined);
        }}
      >
        <TabButton active={tab === "new"} onClick={props.onFirstTab} data-pad-tab="new">
          {props.noteId ? t("notepad.tab.edit", { defaultValue: "编辑" }) : t("notepad.tab.new", { defaultValue: "新建" })}
        </TabButton>
        <TabButton active={tab === "open"} onClick={props.onOpenTab} data-pad-tab="open">
          {t("notepad.tab.open", { defaultValue: "打开" })}
        </TabButton>
        <span className="flex-1" />
        <TileButton title={t("notepad.tooltip.pinToTile", { defaultValue: "转为磁贴" })} onClick={props.onPin} data-pad-pin="">
          <path d="M9 4h6l-1 5 3 3H7l3-3zM12 12v8" />
        </TileButton>
        <TileButton title={t("notepad.tooltip.close", { defaultValue: "关闭" })} onClick={props.onClose} data-pad-close="">
          <path d="M7 7l10 10M17 7L7 17" />
        </TileButton>
      </div>
      <div className="mx-3 border-t border-paper-deep" />
      {tab === "new" ? (
        <div className="flex min-h-0 flex-1 flex-col px-4 pt-3 pb-2" data-pad-editor-body="">
          {props.titleInput}
          <div ref={props.editorBox} className="mt-2 min-h-0 flex-1 overflow-y-auto">
            {props.editor}
          </div>
          <div className="flex items-center gap-2 pt-1.5 text-11 text-ink-faint" data-pad-status={status}>
            <span data-pad-count="">
              {notepadCharCount(props.content, props.format)} {t("common.wordCountUnit", { defaultValue: "字" })} · {t(statusText.key, { defaultValue: statusText.text })}
            </span>
            <span className="flex-1" />
            <button type="button" className="rounded px-2 py-0.5 hover:bg-paper-deep/60" onClick={props.onClear} data-pad-clear="">
              {t("notepad.button.clear", { defaultValue: "清空" })}
            </button>
            <button type="button" className="rounded bg-bamboo px-2.5 py-0.5 text-white hover:bg-bamboo-light" onClick={props.onSave} data-pad-save="">
              {t("common.save", { defaultValue: "保存" })}
            </button>
          </div>
        </div>
      ) : (
        <NotepadOpenList notes={props.notes} onOpen={props.onOpenNote} />
      )}
    </div>
  );
}
