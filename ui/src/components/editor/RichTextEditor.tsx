// RichTextEditor: the editing surface of rich-text notes (note HTML dialect). A
// content-editable region driven by the engine's standard commands plus its own
// checklists, URL links, font sizes, colours, image tools and copy. The host owns the
// note: it passes the HTML in (`value`), receives every change (`onChange`) and
// handles paste, drop, double click and the context menu itself. Every value loaded
// and every markup inserted goes through `sanitizeNoteHtml`; long plain text is put in
// as text nodes, which carry no markup.

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ClipboardEvent as ReactClipboardEvent,
  type DragEvent as ReactDragEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { useTranslation } from "react-i18next";
import { getCaretTextOffset, setCaretTextOffset } from "../../lib/caretOffset";
import { checklistLineOf, markChecklistLine, toggleChecked, toggleChecklistAtCaret } from "../../lib/checklist";
import { escapeHtmlText, isBlankText, legacyFontSizeFor, nearestFontSizePreset, normalizeCssColor } from "../../lib/noteDialect";
import { sanitizeNoteHtml } from "../../lib/noteSanitizer";
import { clampLineHeight } from "../../lib/theme";
import { linkUrlAtCaret, linkifyUrls } from "../../lib/urlLinks";
import { selectionToPlainText } from "./selectionText";
import {
  TOGGLES,
  TOGGLE_COMMAND,
  applyHighlightCommand,
  blockListKind,
  caretAlignment,
  caretColor,
  caretFontSizePx,
  caretHighlight,
  caretToStart,
  engineToggles,
  execGuarded,
  inkColor,
  liveRange,
  queryState,
  rangeInside,
  selectRange,
  strikeAtCaret,
  type Toggle,
  type ToggleStates,
} from "./editingEngine";
import { ImageToolButtons } from "./ImageToolButtons";
import { LARGE_PLAIN_TEXT, insertPlainTextAt } from "./plainTextInsert";
import { handleSurfaceKeyDown, nextFrame } from "./surfaceKeys";
import { useImageTools } from "./useImageTools";
import { RichTextToolbar, type BlockState, type MenuKind, type ToolbarCommand, type ToolbarState } from "./RichTextToolbar";
import "./editor.css";

/** The operations the host may call on a mounted editor. */
export interface RichTextEditorHandle {
  /** Inserts note markup at the caret, or at `at` when that range still lies in the surface. */
  insertHtml(html: string, at?: Range | null): void;
  /** Inserts plain text at the caret, its line ends as line breaks. */
  insertPlainText(text: string): void;
  /** A copy of the selection when it lies in the surface (to insert there after a dialog), else null. */
  caret(): Range | null;
  insertText(text: string): void;
  getSelectionText(): string;
  getSelectionTextForMenu(): { text: string; stale: boolean };
  undo(): void;
  redo(): void;
  execCommand(name: string, value?: string): boolean;
  focus(): void;
  element(): HTMLDivElement | null;
  linkify(): void;
  emitNow(): void;
}

export interface RichTextEditorProps {
  value: string;
  onChange(html: string): void;
  /**
   * A `value` was loaded and is shown as `html`: the surface's own clean-up of it
   * (sanitising, bare addresses made links). Called before that form is reported
   * through `onChange`, so a host can tell it from the user's edits.
   */
  onLoaded?(value: string, html: string): void;
  onInput?(): void;
  fontSize?: number;
  lineHeight?: number;
  firstLineIndent?: number;
  placeholder?: string;
  className?: string;
  showToolbar?: boolean;
  noteId?: string | null;
  onReady?(handle: RichTextEditorHandle): void;
  onPaste?(event: ReactClipboardEvent<HTMLDivElement>): void;
  onDrop?(event: ReactDragEvent<HTMLDivElement>): void;
  onDragOver?(event: ReactDragEvent<HTMLDivElement>): void;
  onClick?(event: ReactMouseEvent<HTMLDivElement>): void;
  onDoubleClick?(event: ReactMouseEvent<HTMLDivElement>): void;
  onPickImage?(): void;
  hideInsertImage?: boolean;
  onInsertImageMenu?(button: HTMLButtonElement): void;
}

const SNAPSHOT_MS = 60_000;
const LAST_CHOSEN_MS = 1_500;

type Pending = string | "none" | undefined;

interface Snapshot {
  range: Range;
  text: string;
  time: number;
}

const EMPTY_TOOLBAR: ToolbarState = {
  bold: false,
  italic: false,
  underline: false,
  strike: false,
  list: false,
  sizePx: null,
  color: null,
  highlight: null,
};
const EMPTY_BLOCK: BlockState = { listKind: "none", align: "left", checklist: false };

const sameRecord = <T extends object>(a: T, b: T) =>
  (Object.keys(a) as (keyof T)[]).every((key) => a[key] === b[key]);

export function RichTextEditor(props: RichTextEditorProps) {
  const { t } = useTranslation();
  const urlLabel = t("main.editor.urlLabel", { defaultValue: "【网址】" });
  const surfaceRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const labelRef = useRef(urlLabel);
  labelRef.current = urlLabel;

  const [toolbar, setToolbar] = useState<ToolbarState>(EMPTY_TOOLBAR);
  const [block, setBlock] = useState<BlockState>(EMPTY_BLOCK);
  const [menus, setMenus] = useState({ size: false, color: false, highlight: false });
  const [empty, setEmpty] = useState(true);

  const snapshot = useRef<Snapshot | null>(null);
  const savedToolbarRange = useRef<Range | null>(null);
  const pendingToggles = useRef<ToggleStates | null>(null);
  const pendingColor = useRef<Pending>(undefined);
  const pendingHighlight = useRef<Pending>(undefined);
  const setFromToolbar = useRef(false);
  const reapplying = useRef(false);
  const lastColor = useRef<{ color: string; time: number } | null>(null);
  const lastHighlight = useRef<{ color: string; time: number } | null>(null);
  const enterPending = useRef(false);
  // The markup last reported through onChange: when it comes back as the value, the
  // surface already shows it (unless edited since), so it is not read out again.
  const emitted = useRef<string | null>(null);

  const updateEmpty = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    setEmpty(isBlankText(surface.textContent ?? "") && !surface.querySelector("img, hr, table, [data-zindle-todo]"));
  }, []);

  const emit = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    updateEmpty();
    const html = surface.innerHTML;
    emitted.current = html;
    propsRef.current.onChange(html);
    propsRef.current.onInput?.();
  }, [updateEmpty]);

  const images = useImageTools(surfaceRef, emit, { noteId: props.noteId, onInput: props.onInput });

  // ---- toolbar state and the pending typing format ----

  const shownColor = useCallback((surface: HTMLElement): string | null => {
    const pending = pendingColor.current;
    if (pending !== undefined && pending !== "none") return pending;
    const last = lastColor.current;
    if (last && Date.now() - last.time <= LAST_CHOSEN_MS) return last.color;
    return caretColor(surface) ?? null;
  }, []);

  const shownHighlight = useCallback((surface: HTMLElement): string | null => {
    const pending = pendingHighlight.current;
    if (pending !== undefined && pending !== "none") return pending;
    const last = lastHighlight.current;
    if (last && Date.now() - last.time <= LAST_CHOSEN_MS) return last.color;
    return caretHighlight(surface) ?? null;
  }, []);

  const refreshToolbar = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const engine = engineToggles();
    const shown: ToggleStates =
      setFromToolbar.current && pendingToggles.current
        ? { ...pendingToggles.current }
        : { ...engine, strike: strikeAtCaret(surface, engine.strike) };
    const listKind = blockListKind(surface);
    const sizePx = caretFontSizePx(surface);
    const nextToolbar: ToolbarState = {
      ...shown,
      list: listKind !== "ol" && (listKind === "ul" || queryState("insertUnorderedList")),
      sizePx: Number.isFinite(sizePx) ? nearestFontSizePreset(sizePx).px : null,
      color: shownColor(surface),
      highlight: shownHighlight(surface),
    };
    const selection = document.getSelection();
    const anchor = selection?.anchorNode ?? null;
    const nextBlock: BlockState = {
      listKind,
      align: caretAlignment(surface),
      checklist: !!(anchor && checklistLineOf(anchor, surface)),
    };
    setToolbar((prev) => (sameRecord(prev, nextToolbar) ? prev : nextToolbar));
    setBlock((prev) => (sameRecord(prev, nextBlock) ? prev : nextBlock));
    return { shown, engine };
  }, [shownColor, shownHighlight]);

  const reapplyPending = useCallback(
    (shown: ToggleStates) => {
      const surface = surfaceRef.current;
      const selection = document.getSelection();
      if (!surface || !selection || !selection.isCollapsed || reapplying.current) return;
      const userDriven = !setFromToolbar.current;
      const queue: Array<() => void> = [];
      let togglesQueued = false;
      const pending = pendingToggles.current;
      if (pending) {
        for (const toggle of TOGGLES) {
          if (shown[toggle] !== pending[toggle] && (userDriven || pending[toggle])) {
            queue.push(() => execGuarded(TOGGLE_COMMAND[toggle]));
            togglesQueued = true;
          }
        }
      }
      if (userDriven && pendingColor.current !== undefined) {
        const ink = inkColor();
        const target = pendingColor.current === "none" ? ink : normalizeCssColor(pendingColor.current);
        const current = caretColor(surface) ?? ink;
        if (current !== target) queue.push(() => execGuarded("foreColor", target));
      }
      if (userDriven && pendingHighlight.current !== undefined) {
        const current = caretHighlight(surface);
        if (pendingHighlight.current === "none") {
          if (current) queue.push(() => applyHighlightCommand("initial"));
        } else {
          const target = normalizeCssColor(pendingHighlight.current);
          if (current !== target) queue.push(() => applyHighlightCommand(target));
        }
      }
      if (queue.length === 0) return;
      reapplying.current = true;
      nextFrame(() => {
        for (const run of queue) {
          try {
            run();
          } catch {
            // a refused command changes nothing
          }
        }
        reapplying.current = false;
        if (togglesQueued && pending) {
          setToolbar((prev) => {
            const next = { ...prev, ...pending };
            return sameRecord(prev, next) ? prev : next;
          });
        }
      });
    },
    [],
  );

  useEffect(() => {
    const onSelectionChange = () => {
      const surface = surfaceRef.current;
      const selection = document.getSelection();
      if (!surface || !selection || selection.rangeCount === 0) return;
      if (!selection.isCollapsed) {
        snapshot.current = { range: selection.getRangeAt(0).cloneRange(), text: selection.toString(), time: Date.now() };
      }
      const anchor = selection.anchorNode;
      if (!anchor || !surface.contains(anchor)) return;
      const result = refreshToolbar();
      if (result) reapplyPending(result.shown);
    };
    const clearFromToolbar = () => {
      setFromToolbar.current = false;
    };
    const onPointerDown = (event: PointerEvent) => {
      clearFromToolbar();
      const target = event.target as Element | null;
      if (target?.closest?.("[data-editor-menu], [data-editor-menu-button]")) return;
      setMenus((prev) => (prev.size || prev.color || prev.highlight ? { size: false, color: false, highlight: false } : prev));
    };
    document.addEventListener("selectionchange", onSelectionChange);
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", clearFromToolbar, true);
    return () => {
      document.removeEventListener("selectionchange", onSelectionChange);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", clearFromToolbar, true);
    };
  }, [refreshToolbar, reapplyPending]);

  // A new note forgets the pending format of the last one.
  useEffect(() => {
    pendingToggles.current = null;
    pendingColor.current = undefined;
    pendingHighlight.current = undefined;
    lastColor.current = null;
    lastHighlight.current = null;
  }, [props.noteId]);

  // ---- loading the value ----

  useLayoutEffect(() => {
    const surface = surfaceRef.current;
    if (!surface || images.isResizing()) return;
    if (props.value === emitted.current || props.value === surface.innerHTML) return;
    emitted.current = null;
    const clean = sanitizeNoteHtml(props.value);
    if (clean === surface.innerHTML) {
      propsRef.current.onLoaded?.(props.value, clean);
      return;
    }
    const focused = document.activeElement === surface || surface.contains(document.activeElement);
    const offset = focused ? getCaretTextOffset(surface) : undefined;
    surface.innerHTML = clean;
    if (offset !== undefined) setCaretTextOffset(surface, offset);
    updateEmpty();
    const linked = linkifyUrls(surface, labelRef.current);
    propsRef.current.onLoaded?.(props.value, surface.innerHTML);
    if (linked) emit();
    // Loads the text when the value changes; the picture tools are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.value, emit, updateEmpty]);

  // ---- commands ----

  const focusSurface = useCallback(() => {
    const surface = surfaceRef.current;
    if (surface && document.activeElement !== surface) surface.focus({ preventScroll: true });
  }, []);

  const runToolbarCommand = useCallback(
    (command: ToolbarCommand | "foreColor", value?: string) => {
      focusSurface();
      const toggle = (Object.keys(TOGGLE_COMMAND) as Toggle[]).find((k) => TOGGLE_COMMAND[k] === command);
      const prior = toggle ? (pendingToggles.current?.[toggle] ?? engineToggles()[toggle]) : undefined;
      setFromToolbar.current = true;
      execGuarded(command, value);
      emit();
      const states = engineToggles();
      if (toggle) states[toggle] = !prior;
      pendingToggles.current = states;
      refreshToolbar();
      nextFrame(() => {
        if (!toggle) pendingToggles.current = engineToggles();
        refreshToolbar();
      });
    },
    [emit, focusSurface, refreshToolbar],
  );

  const restoreSavedRange = useCallback(() => {
    const surface = surfaceRef.current;
    const saved = savedToolbarRange.current;
    focusSurface();
    if (surface && rangeInside(surface, saved)) selectRange(saved);
  }, [focusSurface]);

  const onMenuButtonDown = useCallback((_kind: MenuKind | "checklist") => {
    const surface = surfaceRef.current;
    const range = liveRange();
    savedToolbarRange.current = surface && range && !range.collapsed && rangeInside(surface, range) ? range.cloneRange() : null;
  }, []);

  const onToggleMenu = useCallback((kind: MenuKind) => {
    setMenus((prev) => {
      const open = !prev[kind];
      if (kind === "size") return { ...prev, size: open, color: open ? false : prev.color };
      if (kind === "color") return { ...prev, color: open, size: open ? false : prev.size };
      return { ...prev, highlight: open };
    });
  }, []);

  const freshSnapshot = () => {
    const snap = snapshot.current;
    return snap && Date.now() - snap.time <= SNAPSHOT_MS ? snap : null;
  };

  const onChecklist = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    focusSurface();
    const live = liveRange();
    if (!(live && !live.collapsed && rangeInside(surface, live))) {
      const snap = freshSnapshot();
      if (snap && !snap.range.collapsed && rangeInside(surface, snap.range)) selectRange(snap.range);
      else if (rangeInside(surface, savedToolbarRange.current)) selectRange(savedToolbarRange.current);
    }
    const current = liveRange();
    const copy = current ? current.cloneRange() : null;
    const copyInside = !!copy && copy.startContainer !== surface && surface.contains(copy.startContainer);
    const result = toggleChecklistAtCaret(surface);
    if (result.action === "none") return;
    const line = result.line;
    if (copy && copyInside && line && line.contains(copy.startContainer) && (copy.startContainer !== line || result.action === "removed")) {
      selectRange(copy);
    } else if (result.action === "removed" && line) {
      caretToStart(line);
    }
    emit();
    refreshToolbar();
    nextFrame(refreshToolbar);
  }, [emit, focusSurface, refreshToolbar]);

  const onChooseSize = useCallback(
    (px: number) => {
      const surface = surfaceRef.current;
      if (!surface) return;
      setMenus((prev) => ({ ...prev, size: false }));
      const before = new Map<Element, string | null>();
      surface.querySelectorAll("font[size]").forEach((font) => before.set(font, font.getAttribute("size")));
      focusSurface();
      const live = liveRange();
      const snap = freshSnapshot();
      let target: Range | null = null;
      if (rangeInside(surface, savedToolbarRange.current)) target = savedToolbarRange.current;
      else if (live && !live.collapsed && rangeInside(surface, live)) target = live.cloneRange();
      else if (snap && rangeInside(surface, snap.range)) target = snap.range;
      else target = live;
      if (target && rangeInside(surface, target)) selectRange(target);
      let caretFont: Element | null = null;
      if (target?.collapsed) {
        const node = target.startContainer;
        const el = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
        caretFont = el?.closest("font[size]") ?? null;
      }
      execGuarded("fontSize", String(legacyFontSizeFor(px)));
      const pass = () => {
        const now = liveRange();
        surface.querySelectorAll<HTMLElement>("font[size]").forEach((font) => {
          const changed = !before.has(font) || before.get(font) !== font.getAttribute("size");
          const touched =
            (target && safeIntersects(target, font)) || (now && safeIntersects(now, font)) || font === caretFont;
          if (changed || touched) font.style.fontSize = `${px}px`;
        });
        emit();
        refreshToolbar();
      };
      pass();
      nextFrame(pass);
      window.setTimeout(pass, 150);
    },
    [emit, focusSurface, refreshToolbar],
  );

  const onResetColor = useCallback(() => {
    restoreSavedRange();
    runToolbarCommand("foreColor", inkColor());
    pendingColor.current = "none";
    setMenus((prev) => ({ ...prev, color: false }));
  }, [restoreSavedRange, runToolbarCommand]);

  const onChooseColor = useCallback(
    (color: string) => {
      if (toolbar.color && normalizeCssColor(color) === normalizeCssColor(toolbar.color)) {
        onResetColor();
        return;
      }
      restoreSavedRange();
      runToolbarCommand("foreColor", color);
      pendingColor.current = color;
      lastColor.current = { color, time: Date.now() };
      setToolbar((prev) => ({ ...prev, color }));
      setMenus((prev) => ({ ...prev, color: false }));
    },
    [toolbar.color, onResetColor, restoreSavedRange, runToolbarCommand],
  );

  const onClearHighlight = useCallback(() => {
    restoreSavedRange();
    applyHighlightCommand("initial");
    pendingHighlight.current = "none";
    lastHighlight.current = null;
    emit();
    setMenus((prev) => ({ ...prev, highlight: false }));
    refreshToolbar();
  }, [emit, refreshToolbar, restoreSavedRange]);

  const onChooseHighlight = useCallback(
    (color: string) => {
      if (toolbar.highlight && normalizeCssColor(color) === normalizeCssColor(toolbar.highlight)) {
        onClearHighlight();
        return;
      }
      restoreSavedRange();
      applyHighlightCommand(color);
      pendingHighlight.current = color;
      lastHighlight.current = { color, time: Date.now() };
      emit();
      setToolbar((prev) => ({ ...prev, highlight: color }));
      setMenus((prev) => ({ ...prev, highlight: false }));
    },
    [toolbar.highlight, emit, onClearHighlight, restoreSavedRange],
  );

  // ---- the handle ----

  const handle = useMemo<RichTextEditorHandle>(
    () => ({
      insertHtml(html, at) {
        focusSurface();
        const surface = surfaceRef.current;
        if (surface && rangeInside(surface, at)) selectRange(at);
        execGuarded("insertHTML", sanitizeNoteHtml(html));
        emit();
      },
      insertPlainText(text) {
        const surface = surfaceRef.current;
        if (!surface) return;
        focusSurface();
        // Short text goes through the engine, which keeps it on the undo history.
        if (text.length < LARGE_PLAIN_TEXT) execGuarded("insertHTML", escapeHtmlText(text).replace(/\r\n|\r|\n/g, "<br>"));
        else insertPlainTextAt(surface, liveRange(), text);
        emit();
      },
      caret() {
        const surface = surfaceRef.current;
        const range = liveRange();
        return surface && rangeInside(surface, range) ? range.cloneRange() : null;
      },
      insertText(text) {
        focusSurface();
        execGuarded("insertText", text);
        emit();
      },
      getSelectionText() {
        return document.getSelection()?.toString() ?? "";
      },
      getSelectionTextForMenu() {
        const surface = surfaceRef.current;
        const selection = document.getSelection();
        const live = selection && selection.rangeCount > 0 && !selection.isCollapsed ? selection.toString() : "";
        if (live.trim() !== "") return { text: live, stale: false };
        const snap = freshSnapshot();
        if (snap && snap.text.trim() !== "") return { text: snap.text, stale: true };
        const saved = savedToolbarRange.current;
        if (surface && rangeInside(surface, saved) && saved.toString().trim() !== "") return { text: saved.toString(), stale: true };
        return { text: "", stale: false };
      },
      undo() {
        focusSurface();
        execGuarded("undo");
        emit();
      },
      redo() {
        focusSurface();
        execGuarded("redo");
        emit();
      },
      execCommand(name, value) {
        focusSurface();
        const markup = name.toLowerCase() === "inserthtml";
        const accepted = execGuarded(name, markup ? sanitizeNoteHtml(value ?? "") : value);
        emit();
        return accepted;
      },
      focus: focusSurface,
      element: () => surfaceRef.current,
      linkify() {
        const surface = surfaceRef.current;
        if (!surface) return;
        const offset = getCaretTextOffset(surface);
        if (linkifyUrls(surface, labelRef.current)) {
          if (offset !== undefined) setCaretTextOffset(surface, offset);
          emit();
        }
      },
      emitNow: emit,
    }),
    [emit, focusSurface],
  );

  useEffect(() => {
    propsRef.current.onReady?.(handle);
  }, [handle]);

  // ---- surface events ----

  const onInputEvent = () => {
    const surface = surfaceRef.current;
    if (!surface) return;
    if (enterPending.current) {
      enterPending.current = false;
      markChecklistLine(surface);
      refreshToolbar();
    }
    linkUrlAtCaret(surface, labelRef.current, false);
    emit();
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    handleSurfaceKeyDown(event, {
      surface,
      urlLabel: labelRef.current,
      emit,
      refreshToolbar,
      setEnterPending: (pending) => {
        enterPending.current = pending;
      },
      undo: handle.undo,
      redo: handle.redo,
    });
  };

  const onBlur = () => {
    const surface = surfaceRef.current;
    if (!surface) return;
    linkifyUrls(surface, labelRef.current);
    emit();
  };

  const onClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    const box = (event.target as Element).closest?.("[data-zindle-todo-box]");
    if (surface && box && surface.contains(box)) {
      toggleChecked(box);
      emit();
    }
    propsRef.current.onClick?.(event);
  };

  const onCopy = (event: ReactClipboardEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    const selection = document.getSelection();
    if (!surface || !selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    const range = selection.getRangeAt(0);
    if (!surface.contains(range.commonAncestorContainer)) return;
    const text = selectionToPlainText(range);
    if (text === undefined) return;
    const holder = document.createElement("div");
    holder.appendChild(range.cloneContents());
    event.preventDefault();
    event.clipboardData.setData("text/plain", text);
    event.clipboardData.setData("text/html", holder.innerHTML);
  };

  const lineHeight = clampLineHeight(props.lineHeight ?? 1.9);
  useLayoutEffect(() => {
    surfaceRef.current?.style.setProperty("line-height", String(lineHeight), "important");
  }, [lineHeight]);

  const showToolbar = props.showToolbar ?? true;
  const showInsertImage = !!props.onPickImage && !props.hideInsertImage;

  return (
    <div className="zindle-rich-editor" data-rich-editor="true">
      {showToolbar && (
        <RichTextToolbar
          state={toolbar}
          block={block}
          highlightActive={!!toolbar.highlight || !!lastHighlight.current}
          openMenu={menus}
          showInsertImage={showInsertImage}
          onInsertImage={(button) => {
            if (propsRef.current.onInsertImageMenu) propsRef.current.onInsertImageMenu(button);
            else propsRef.current.onPickImage?.();
          }}
          onCommand={(command) => runToolbarCommand(command)}
          onChecklist={onChecklist}
          onMenuButtonDown={onMenuButtonDown}
          onToggleMenu={onToggleMenu}
          onChooseSize={onChooseSize}
          onChooseColor={onChooseColor}
          onResetColor={onResetColor}
          onChooseHighlight={onChooseHighlight}
          onClearHighlight={onClearHighlight}
        />
      )}
      <div className="zindle-rich-body">
        <div
          ref={surfaceRef}
          className={`zindle-rich-surface${props.className ? ` ${props.className}` : ""}`}
          contentEditable
          suppressContentEditableWarning
          spellCheck={false}
          role="textbox"
          aria-multiline="true"
          data-rich-surface="true"
          data-empty={empty ? "true" : "false"}
          data-placeholder={props.placeholder ?? ""}
          style={{
            fontSize: props.fontSize ?? 14,
            ["--first-indent" as string]: `${props.firstLineIndent ?? 0}em`,
          }}
          onInput={onInputEvent}
          onKeyDown={onKeyDown}
          onBlur={onBlur}
          onClick={onClick}
          onCopy={onCopy}
          onPaste={props.onPaste}
          onDrop={props.onDrop}
          onDragOver={props.onDragOver}
          onDoubleClick={props.onDoubleClick}
          onMouseMove={images.onMouseMove}
          onMouseLeave={images.onMouseLeave}
          onScroll={() => images.showTools(null)}
          onPointerDown={() => {
            snapshot.current = null;
          }}
        />
        {images.imageBox && (
          <div ref={images.toolsRef} className="zindle-image-tools" onMouseLeave={() => !images.isResizing() && images.showTools(null)}>
            <ImageToolButtons
              box={images.imageBox}
              keepFocus
              onRemove={images.onRemoveImage}
              onResizeDown={images.onResizeDown}
              onResizeMove={images.onResizeMove}
              onResizeEnd={images.onResizeEnd}
            />
          </div>
        )}
      </div>
    </div>
  );
}

function safeIntersects(range: Range, node: Node): boolean {
  try {
    return range.intersectsNode(node);
  } catch {
    return false;
  }
}

export default RichTextEditor;
