// The editor column of the main window: its top bar (sidebar toggle, tile button,
// undo and redo, in-note search, delete with its inline confirmation, Markdown view
// switch, todo-panel toggle), the title and meta line, and the editor itself with
// its right-click menu, note links, pictures and the image editor.

import { useDeferredValue, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useFadingMenu } from "../../hooks/useFadingMenu";
import { useSettledText } from "../../hooks/useSettledText";
import { metaStamp } from "../../lib/noteTimes";
import { countVisibleChars } from "../../lib/charCount";
import { htmlToPlainText, markdownToPlainText } from "../../lib/plainText";
import { isUrlLinkExpanded } from "../../lib/urlLinks";
import type { SessionState, ViewMode } from "../../session/types";
import { IconButton, type IconButtonProps } from "../IconButton";
import { SegmentedControl } from "../SegmentedControl";
import {
  handleMarkdownPaste,
  handleRichTextDragOver,
  handleRichTextDrop,
  handleRichTextPaste,
  MarkdownEditor,
  RichTextEditor,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../editor";
import { EditorMenu, type EditorMenuAction, type EditorMenuState } from "./EditorMenu";
import { InNoteSearchBar, type useInNoteSearch } from "./InNoteSearch";

export interface EditorColumnProps {
  state: SessionState;
  updatedAt: string | undefined;
  fontSize: number;
  lineHeight: number;
  search: ReturnType<typeof useInNoteSearch>;
  sidebarCollapsed: boolean;
  todoOpen: boolean;
  tileOpen: boolean;
  onToggleSidebar(): void;
  onToggleTodo(): void;
  onToggleTile(): void;
  onTitle(title: string): void;
  onContent(content: string): void;
  /** The rich-text editor loaded `value` and shows it as `html`. */
  onLoaded(value: string, html: string): void;
  onDirty(): void;
  onViewMode(mode: ViewMode): void;
  onDelete(): void;
  onBack(): void;
  onFollowLink(id: string): void;
  onComposing(composing: boolean): void;
  onEditorReady(handle: RichTextEditorHandle | null): void;
  onPickImages(): void;
  onInsertMenu(button: HTMLElement): void;
  /** Where pasted and dropped pictures go. */
  intake: RichTextIntakeHost;
  /** Pictures pasted into a Markdown note's source. */
  onPastePictures(files: File[]): void;
  onAnnotate(storedPath: string): void;
  onMenuAction(action: EditorMenuAction, menu: EditorMenuState): void;
  /** Dialogs and menus drawn over the column. */
  children?: ReactNode;
}

const CONFIRM_FADE_MS = 150;

export function EditorColumn(props: EditorColumnProps) {
  const { t } = useTranslation();
  const { state } = props;
  const hasOpen = state.openId !== null;
  const isMarkdown = state.format === "markdown";
  const areaRef = useRef<HTMLDivElement>(null);
  const handle = useRef<RichTextEditorHandle | null>(null);
  const [confirming, setConfirming] = useState<"open" | "closing" | null>(null);
  const [menu, setMenu, closeMenu] = useFadingMenu<EditorMenuState>();
  const titleRef = useRef<HTMLInputElement>(null);

  useEffect(() => setConfirming(null), [state.confirmResetSerial]);
  // A note the user just made: its title takes the caret (after the title block remounted).
  useEffect(() => {
    if (state.titleFocusSerial > 0) titleRef.current?.focus();
  }, [state.titleFocusSerial]);

  // Enter in the title goes on to the body, as a line break would.
  const focusBody = () => {
    if (isMarkdown) areaRef.current?.querySelector<HTMLTextAreaElement>("textarea")?.focus();
    else handle.current?.focus();
  };

  useEffect(() => {
    if (!menu || menu.closing) return;
    const down = (e: MouseEvent) => {
      if ((e.target as Element).closest?.("[data-note-editor-menu]")) return;
      closeMenu();
    };
    const key = (e: KeyboardEvent) => e.key === "Escape" && closeMenu();
    window.addEventListener("mousedown", down);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("mousedown", down);
      window.removeEventListener("keydown", key);
    };
  }, [menu, closeMenu]);

  const composingRef = useRef(props.onComposing);
  composingRef.current = props.onComposing;
  // Composition inside the rich-text surface counts as editing and holds refreshes back.
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const inside = (e: Event) => {
      const el = handle.current?.element();
      return !!el && el.contains(e.target as Node);
    };
    const start = (e: Event) => inside(e) && composingRef.current(true);
    const end = (e: Event) => inside(e) && composingRef.current(false);
    area.addEventListener("compositionstart", start);
    area.addEventListener("compositionend", end);
    return () => {
      area.removeEventListener("compositionstart", start);
      area.removeEventListener("compositionend", end);
    };
  }, []);

  const tileLabel = props.tileOpen
    ? t("main.editor.unpinTile", { defaultValue: "取消钉屏" })
    : t("main.editor.pinTile", { defaultValue: "钉到屏幕" });

  const deferred = useSettledText(useDeferredValue(state.display));
  const count = useMemo(
    () => countVisibleChars(isMarkdown ? markdownToPlainText(deferred) : htmlToPlainText(deferred)),
    [deferred, isMarkdown],
  );

  const finishConfirm = (act: boolean) => {
    setConfirming("closing");
    setTimeout(() => {
      setConfirming(null);
      if (act) props.onDelete();
    }, CONFIRM_FADE_MS);
  };

  const undoRedo = (which: "undo" | "redo") => {
    if (!hasOpen) return;
    if (isMarkdown) {
      const area = areaRef.current?.querySelector("textarea");
      area?.focus();
      document.execCommand(which);
    } else {
      handle.current?.[which]();
    }
    props.onDirty();
  };

  const onAreaClick = (e: ReactMouseEvent) => {
    const link = (e.target as Element).closest?.("a[data-zindle-note]");
    if (!link) return;
    e.preventDefault();
    const id = link.getAttribute("data-zindle-note");
    if (id) props.onFollowLink(id);
  };

  const onAreaContextMenu = (e: ReactMouseEvent) => {
    const target = e.target as Element;
    if (target.closest("[data-editor-toolbar]") || !hasOpen) return;
    e.preventDefault();
    e.stopPropagation();
    const link = target.closest<HTMLAnchorElement>("a[data-zindle-url]");
    const image = target.closest<HTMLImageElement>("img");
    setMenu({
      x: e.clientX,
      y: e.clientY,
      link,
      linkExpanded: link ? isUrlLinkExpanded(link) : false,
      image,
      closing: false,
    });
  };

  const choose = (action: EditorMenuAction) => {
    const current = menu;
    closeMenu();
    if (current) props.onMenuAction(action, current);
  };

  // The same options object from render to render: the control measures its buttons
  // (a forced layout) whenever its options change.
  const viewOptions = useMemo<{ value: ViewMode; label: string }[]>(
    () => [
      { value: "edit", label: t("settings.defaultView.edit", { defaultValue: "编辑" }) },
      { value: "split", label: t("settings.defaultView.split", { defaultValue: "分栏" }) },
      { value: "preview", label: t("settings.defaultView.preview", { defaultValue: "预览" }) },
    ],
    [t],
  );

  return (
    <div className="relative flex h-full min-w-0 flex-1 flex-col" data-editor-column="">
      <div className="flex h-10 shrink-0 items-center gap-1 px-2" data-editor-bar="">
        {/* In a narrow column the left tools scroll; the view switch and the panel toggle stay in reach. */}
        <div className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto whitespace-nowrap [scrollbar-width:none] [&>*]:shrink-0" data-editor-bar-tools="">
        <PanelButton
          side="left"
          title={
            props.sidebarCollapsed
              ? t("main.window.expandSidebar", { defaultValue: "展开侧栏" })
              : t("main.window.collapseSidebar", { defaultValue: "收起侧栏" })
          }
          onClick={props.onToggleSidebar}
        />
        <span className="mx-1 h-4 w-px bg-paper-deep" />
        <button
          type="button"
          data-tile-button=""
          disabled={!hasOpen}
          onClick={props.onToggleTile}
          title={tileLabel}
          className={`flex h-7 items-center gap-1 rounded-lg px-2 text-12 disabled:opacity-40 ${
            props.tileOpen ? "bg-bamboo-mist text-bamboo" : "text-ink-soft hover:bg-paper-deep/60"
          }`}
        >
          <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" aria-hidden>
            <path d="M14 3l7 7-3 1-4 4 1 5-2 1-4-5-5 5-1-1 5-5-5-4 1-2 5 1 4-4z" />
          </svg>
          {tileLabel}
        </button>
        <BarButton disabled={!hasOpen} title={t("main.editor.undo", { defaultValue: "撤销（Ctrl+Z）" })} onClick={() => undoRedo("undo")}>
          <path d="M9 14 4 9l5-5" />
          <path d="M4 9h11a5 5 0 0 1 0 10h-3" />
        </BarButton>
        <BarButton disabled={!hasOpen} title={t("main.editor.redo", { defaultValue: "重做（Ctrl+Y）" })} onClick={() => undoRedo("redo")}>
          <path d="m15 14 5-5-5-5" />
          <path d="M20 9H9a5 5 0 0 0 0 10h3" />
        </BarButton>
        <InNoteSearchBar search={props.search} disabled={!hasOpen} />
        {confirming ? (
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
        ) : (
          <BarButton
            data-delete-note=""
            disabled={!hasOpen}
            title={t("noteMenu.delete", { defaultValue: "删除笔记" })}
            onClick={() => setConfirming("open")}
          >
            <path d="M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3" />
          </BarButton>
        )}
        </div>
        <div className="flex shrink-0 items-center gap-1">
          {isMarkdown && hasOpen && (
            <SegmentedControl
              options={viewOptions}
              value={state.viewMode}
              onChange={props.onViewMode}
              className="w-40 text-12"
            />
          )}
          <PanelButton
            side="right"
            title={
              props.todoOpen
                ? t("main.window.collapseTodo", { defaultValue: "收起待办栏" })
                : t("main.window.expandTodo", { defaultValue: "展开待办栏" })
            }
            onClick={props.onToggleTodo}
          />
        </div>
      </div>

      <div key={state.openSerial} className="shrink-0 animate-[fadeIn_0.3s_ease-out] px-8 pt-3 pb-1" data-title-block="">
        <input
          ref={titleRef}
          data-note-title-input=""
          value={state.title}
          disabled={!hasOpen}
          onChange={(e) => props.onTitle(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            if (!e.nativeEvent.isComposing) focusBody();
          }}
          placeholder={t("common.untitledNote", { defaultValue: "无标题笔记" })}
          className="w-full bg-transparent font-display text-xl font-semibold text-ink outline-none placeholder:text-ink-faint/70 disabled:opacity-60"
        />
        <div className="mt-1 flex items-center gap-1.5 text-11 text-ink-faint" data-note-meta="">
          <span>
            {state.openIsExternal
              ? t("main.externalFile.label", { path: state.openId, defaultValue: "外部文件 · {{path}}" })
              : metaStamp(props.updatedAt)}
          </span>
          <span>·</span>
          <span data-note-count="">{t("common.wordCount", { count, defaultValue: "{{count}} 字" })}</span>
          {state.backTarget && (
            <button
              type="button"
              data-note-back=""
              onClick={props.onBack}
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

      <div
        ref={areaRef}
        className="relative min-h-0 flex-1"
        data-editor-area=""
        onClickCapture={onAreaClick}
        onContextMenu={onAreaContextMenu}
      >
        {!hasOpen ? (
          !state.loading && (
            <div className="flex h-full items-center justify-center text-13 text-ink-faint" data-editor-empty="">
              {t("main.editor.emptyHint", { defaultValue: "选择或新建一篇笔记" })}
            </div>
          )
        ) : isMarkdown ? (
          <MarkdownEditor
            value={state.display}
            onChange={props.onContent}
            fontSize={props.fontSize}
            lineHeight={props.lineHeight}
            placeholder={t("main.editor.contentPlaceholder", { defaultValue: "开始写作……" })}
            imageBaseDir={state.imageBaseDir ?? undefined}
            viewMode={state.viewMode}
            onPickImage={state.openIsExternal ? undefined : props.onPickImages}
            onAnnotateImage={state.openIsExternal ? undefined : props.onAnnotate}
            onPaste={state.openIsExternal ? undefined : (e) => handleMarkdownPaste(e, props.onPastePictures)}
            className="h-full"
          />
        ) : (
          <RichTextEditor
            value={state.display}
            onChange={props.onContent}
            onLoaded={props.onLoaded}
            fontSize={props.fontSize}
            lineHeight={props.lineHeight}
            firstLineIndent={0}
            placeholder={t("main.editor.contentPlaceholder", { defaultValue: "开始写作……" })}
            noteId={state.openId ?? undefined}
            onReady={(h) => {
              handle.current = h;
              props.onEditorReady(h);
            }}
            onPickImage={props.onPickImages}
            onInsertImageMenu={props.onInsertMenu}
            onPaste={(e) => handleRichTextPaste(e, props.intake)}
            onDragOver={handleRichTextDragOver}
            onDrop={(e) => handleRichTextDrop(e, props.intake)}
            onDoubleClick={(e) => {
              const img = (e.target as Element).closest?.("img[data-zindle-image]");
              const path = img?.getAttribute("data-zindle-image");
              if (path) props.onAnnotate(path);
            }}
          />
        )}
        {menu && <EditorMenu menu={menu} area={areaRef.current} onChoose={choose} />}
      </div>
      {props.children}
    </div>
  );
}

function BarButton(props: IconButtonProps) {
  return (
    <IconButton
      {...props}
      keepFocus
      className="flex h-7 w-7 items-center justify-center rounded-lg text-ink-soft hover:bg-paper-deep/60 disabled:opacity-40"
      iconSize={15}
      strokeWidth={1.8}
    />
  );
}

/** Shows or hides the side panel on `side`; the icon draws that panel's edge. */
function PanelButton({ side, title, onClick }: { side: "left" | "right"; title: string; onClick(): void }) {
  return (
    <BarButton title={title} onClick={onClick}>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <path d={side === "left" ? "M9 4v16" : "M15 4v16"} />
    </BarButton>
  );
}
