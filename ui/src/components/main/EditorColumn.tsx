// The editor column of the main window: its top bar (sidebar toggle, tile button,
// undo and redo, in-note search, delete with its inline confirmation, Markdown view
// switch, todo-panel toggle), the title and meta line, and the editor itself with
// its right-click menu, note links, pictures and the image editor.

import { useEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useFadingMenu } from "../../hooks/useFadingMenu";
import { takeTypeAhead } from "../../lib/typeAhead";
import { isUrlLinkExpanded } from "../../lib/urlLinks";
import type { SessionState, ViewMode } from "../../session/types";
import { SegmentedControl } from "../SegmentedControl";
import {
  handleMarkdownPaste,
  handleRichTextDragOver,
  handleRichTextDrop,
  handleRichTextPaste,
  historyStepWithin,
  MarkdownEditor,
  RichTextEditor,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../editor";
import { BarButton, PanelButton } from "./EditorColumnButtons";
import { useNoteCharCount } from "./EditorColumnCount";
import { EditorColumnDelete } from "./EditorColumnDelete";
import { EditorColumnTitle } from "./EditorColumnTitle";
import { EditorMenu, type EditorMenuAction, type EditorMenuState } from "./EditorMenu";
import { InNoteSearchBar, type useInNoteSearch } from "./InNoteSearch";

export interface EditorColumnProps {
  state: SessionState;
  updatedAt: string | undefined;
  /** The open note's character count as its list entry holds it. */
  storedCount?: number;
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
  onDelete(): void | Promise<void>;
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

export function EditorColumn(props: EditorColumnProps) {
  const { t } = useTranslation();
  const { state } = props;
  const hasOpen = state.openId !== null;
  const isMarkdown = state.format === "markdown";
  const areaRef = useRef<HTMLDivElement>(null);
  const handle = useRef<RichTextEditorHandle | null>(null);
  const [menu, setMenu, closeMenu] = useFadingMenu<EditorMenuState>();
  const titleRef = useRef<HTMLInputElement>(null);

  // A note the user just made: its title takes the caret (after the title block remounted)
  // and what was typed since the choice in the new-note menu.
  const onTitleRef = useRef(props.onTitle);
  onTitleRef.current = props.onTitle;
  useEffect(() => {
    if (state.titleFocusSerial === 0) return;
    const input = titleRef.current;
    input?.focus();
    const typed = takeTypeAhead();
    if (input && typed) onTitleRef.current(input.value + typed);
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

  const count = useNoteCharCount(state.display, isMarkdown, areaRef, state.openId, props.storedCount);

  const undoRedo = (which: "undo" | "redo") => {
    if (!hasOpen) return;
    if (isMarkdown) {
      const area = areaRef.current?.querySelector("textarea");
      if (area) {
        area.focus();
        historyStepWithin(area, which);
      }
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
    // A menu already closing was chosen from: the rest of a double click does nothing.
    if (!current || current.closing) return;
    closeMenu();
    props.onMenuAction(action, current);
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
        <EditorColumnDelete disabled={!hasOpen} resetSerial={state.confirmResetSerial} onDelete={props.onDelete} />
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

      <EditorColumnTitle
        key={state.openSerial}
        state={state}
        updatedAt={props.updatedAt}
        count={count}
        titleRef={titleRef}
        onTitle={props.onTitle}
        onEnter={focusBody}
        onBack={props.onBack}
      />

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
            // A text area of its own per note, as for the rich text below: the desktop web
            // view keeps a text area's undo steps when its text is replaced, so an undo
            // would bring the note shown before into this one.
            key={state.openId ?? ""}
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
            // A surface of its own per note: the page's edit history keeps steps typed into
            // the note shown before, which would otherwise act on this one's surface.
            key={state.openId ?? ""}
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
