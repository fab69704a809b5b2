// The title block of the editor column: the note's title field and its meta line (when
// it changed or which file it is, the character count, the way back after a note link,
// a failed save).

import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { metaStamp } from "../../lib/noteTimes";
import type { SessionState } from "../../session/types";
import { isComposingKey } from "../../lib/input";

export interface EditorColumnTitleProps {
  state: SessionState;
  updatedAt: string | undefined;
  count: number;
  titleRef: RefObject<HTMLInputElement | null>;
  onTitle(title: string): void;
  /** Enter in the title goes on to the body, as a line break would. */
  onEnter(): void;
  onBack(): void;
}

export function EditorColumnTitle({ state, updatedAt, count, titleRef, onTitle, onEnter, onBack }: EditorColumnTitleProps) {
  const { t } = useTranslation();
  const hasOpen = state.openId !== null;
  return (
    <div className="shrink-0 animate-[fadeIn_0.3s_ease-out] px-8 pt-3 pb-1" data-title-block="">
      <input
        ref={titleRef}
        data-note-title-input=""
        value={state.title}
        disabled={!hasOpen}
        onChange={(e) => onTitle(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || isComposingKey(e.nativeEvent)) return;
          e.preventDefault();
          onEnter();
        }}
        placeholder={t("common.untitledNote", { defaultValue: "无标题笔记" })}
        className="w-full bg-transparent font-display text-xl font-semibold text-ink outline-none placeholder:text-ink-faint/70 disabled:opacity-60"
      />
      <div className="mt-1 flex items-center gap-1.5 text-11 text-ink-faint" data-note-meta="">
        <span>
          {state.openIsExternal
            ? t("main.externalFile.label", { path: state.openId, defaultValue: "外部文件 · {{path}}" })
            : metaStamp(updatedAt)}
        </span>
        <span>·</span>
        <span data-note-count="">{t("common.wordCount", { count, defaultValue: "{{count}} 字" })}</span>
        {state.backTarget && (
          <button
            type="button"
            data-note-back=""
            onClick={onBack}
            title={t("main.editor.backToNoteTitle", {
              title: state.backTarget.title.trim() || t("common.untitledNote", { defaultValue: "无标题笔记" }),
              defaultValue: "回到「{{title}}」",
            })}
            className="rounded px-1 text-bamboo hover:bg-bamboo-mist"
          >
            {t("main.editor.backToNote", { defaultValue: "返回" })}
          </button>
        )}
        {state.saveState === "error" && (
          <span className="text-red-600" data-save-error="">
            {t("main.statusBar.saveState.error", { defaultValue: "保存失败" })}
          </span>
        )}
      </div>
    </div>
  );
}
