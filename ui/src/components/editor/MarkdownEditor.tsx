// MarkdownEditor: a plain text area with a format toolbar, beside or instead of the
// live preview ("edit", "split" or "preview"). Format actions replace the text through
// the engine's insertText so that undo works. Preview images can be resized (which
// rewrites their reference as an `img` tag with a pixel width), removed, or handed to
// the host for annotation with a double click.

import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type ClipboardEvent as ReactClipboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { useTranslation } from "react-i18next";
import {
  applyMarkdownFormat,
  clampSplitRatio,
  previewResizeWidth,
  removeMarkdownImage,
  setMarkdownImageWidth,
  syncedScrollTop,
  type MarkdownAction,
  type MarkdownSamples,
} from "../../lib/markdownEditing";
import { historyCommandOf } from "../../lib/input";
import { ImageToolButtons } from "./ImageToolButtons";
import { InsertImageIcon } from "./InsertImageIcon";
import { LazyMarkdownPreview } from "./MarkdownPreviewLoader";
import { usePreviewSource } from "./usePreviewSource";
import "./editor.css";

export type MarkdownViewMode = "edit" | "split" | "preview";

export interface MarkdownEditorProps {
  value: string;
  onChange(text: string): void;
  onInput?(): void;
  fontSize?: number;
  lineHeight?: number;
  placeholder?: string;
  className?: string;
  imageBaseDir?: string | null;
  showModeBar?: boolean;
  viewMode?: MarkdownViewMode;
  onPickImage?(): void;
  onAnnotateImage?(source: string): void;
  firstLineIndent?: number;
  /** Paste into the source; the host takes pictures (and prevents the default), text is pasted as usual. */
  onPaste?(event: ReactClipboardEvent<HTMLTextAreaElement>): void;
}

const ACTIONS: { action: MarkdownAction; label: string; key: string; title: string }[] = [
  { action: "bold", label: "B", key: "main.toolbar.bold", title: "粗体" },
  { action: "italic", label: "I", key: "main.toolbar.italic", title: "斜体" },
  { action: "heading", label: "H", key: "main.toolbar.heading", title: "标题" },
  { action: "hr", label: "—", key: "main.toolbar.hr", title: "分割线" },
  { action: "ul", label: "•", key: "main.toolbar.ul", title: "无序列表" },
  { action: "ol", label: "1.", key: "main.toolbar.ol", title: "有序列表" },
  { action: "code", label: "<>", key: "main.toolbar.code", title: "代码" },
  { action: "quote", label: "❝", key: "main.toolbar.quote", title: "引用" },
  { action: "inlineMath", label: "∑", key: "main.toolbar.inlineMath", title: "行内公式" },
  { action: "blockMath", label: "∫", key: "main.toolbar.blockMath", title: "块级公式" },
];

interface HoveredImage {
  source: string;
  top: number;
  left: number;
  width: number;
  height: number;
}

interface ResizeState {
  source: string;
  image: HTMLImageElement;
  startX: number;
  startWidth: number;
  limit: number;
}

const keep = (e: ReactMouseEvent) => e.preventDefault();

export function MarkdownEditor(props: MarkdownEditorProps) {
  const { t } = useTranslation();
  const viewMode = props.viewMode ?? "edit";
  const showModeBar = props.showModeBar ?? true;
  const fontSize = props.fontSize ?? 14;
  const textRef = useRef<HTMLTextAreaElement>(null);
  const previewSource = usePreviewSource(props.value, textRef);
  const previewRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const [ratio, setRatio] = useState(0.5);
  const [dragging, setDragging] = useState(false);
  const syncSource = useRef<"source" | "preview" | null>(null);
  const [hovered, setHovered] = useState<HoveredImage | null>(null);
  const resize = useRef<ResizeState | null>(null);
  const [resizing, setResizing] = useState(false);

  const samples: MarkdownSamples = {
    bold: t("main.formatSample.boldText", { defaultValue: "粗体文本" }),
    italic: t("main.formatSample.italicText", { defaultValue: "斜体文本" }),
    heading: t("main.formatSample.headingText", { defaultValue: "标题" }),
    listItem: t("main.formatSample.listItem", { defaultValue: "列表项" }),
    code: t("main.formatSample.codeText", { defaultValue: "代码" }),
    quote: t("main.formatSample.quoteText", { defaultValue: "引用文本" }),
  };

  const applyAction = (action: MarkdownAction) => {
    const area = textRef.current;
    if (!area) return;
    const scroll = area.scrollTop;
    const edit = applyMarkdownFormat(area.value, area.selectionStart, area.selectionEnd, action, samples);
    area.focus();
    area.select();
    let accepted = false;
    try {
      accepted = document.execCommand("insertText", false, edit.text);
    } catch {
      accepted = false;
    }
    if (!accepted) props.onChange(edit.text);
    area.setSelectionRange(edit.selectionStart, edit.selectionEnd);
    area.scrollTop = scroll;
    props.onInput?.();
  };

  // Split handle.
  useEffect(() => {
    if (!dragging) return;
    const onMove = (event: MouseEvent) => {
      const body = bodyRef.current;
      if (!body) return;
      const box = body.getBoundingClientRect();
      if (box.width > 0) setRatio(clampSplitRatio((event.clientX - box.left) / box.width));
    };
    const onUp = () => setDragging(false);
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
  }, [dragging]);

  const syncScroll = (from: "source" | "preview") => {
    if (viewMode !== "split") return;
    if (syncSource.current && syncSource.current !== from) return;
    const source = from === "source" ? textRef.current : previewRef.current;
    const target = from === "source" ? previewRef.current : textRef.current;
    if (!source || !target) return;
    const top = syncedScrollTop(source, target);
    if (top === undefined) return;
    syncSource.current = from;
    target.scrollTop = top;
    requestAnimationFrame(() => {
      syncSource.current = null;
    });
  };

  // ---- preview images ----

  const boxOf = useCallback((image: HTMLImageElement): HoveredImage | null => {
    const pane = previewRef.current;
    if (!pane) return null;
    const p = pane.getBoundingClientRect();
    const r = image.getBoundingClientRect();
    return {
      source: image.getAttribute("data-md-src") ?? "",
      top: r.top - p.top + pane.scrollTop,
      left: r.left - p.left + pane.scrollLeft,
      width: r.width,
      height: r.height,
    };
  }, []);

  const onPreviewMove = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (resize.current) return;
    const target = event.target as Element;
    if (target.closest("[data-md-image-tools]")) return;
    const image = target.closest("img[data-md-src]");
    setHovered(image instanceof HTMLImageElement ? boxOf(image) : null);
  };

  const onPreviewDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const image = (event.target as Element).closest("img[data-md-src]");
    if (!image) return;
    event.preventDefault();
    props.onAnnotateImage?.(image.getAttribute("data-md-src") ?? "");
  };

  const onRemoveImage = () => {
    if (!hovered) return;
    const next = removeMarkdownImage(props.value, hovered.source);
    if (next !== props.value) {
      props.onChange(next);
      props.onInput?.();
    }
    setHovered(null);
  };

  const imageBySource = (source: string): HTMLImageElement | null => {
    const pane = previewRef.current;
    if (!pane) return null;
    return (
      Array.from(pane.querySelectorAll<HTMLImageElement>("img[data-md-src]")).find(
        (img) => img.getAttribute("data-md-src") === source,
      ) ?? null
    );
  };

  const onResizeDown = (event: ReactPointerEvent<HTMLButtonElement>) => {
    event.preventDefault();
    event.stopPropagation();
    if (!hovered) return;
    const image = imageBySource(hovered.source);
    const pane = previewRef.current;
    if (!image || !pane) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    resize.current = {
      source: hovered.source,
      image,
      startX: event.clientX,
      startWidth: image.getBoundingClientRect().width,
      limit: Math.max(120, pane.clientWidth - 8),
    };
    setResizing(true);
  };

  const widthAt = (state: ResizeState, clientX: number) =>
    previewResizeWidth(state.startWidth, clientX - state.startX, state.limit);

  const onResizeMove = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const state = resize.current;
    if (!state) return;
    state.image.style.width = `${widthAt(state, event.clientX)}px`;
    const box = boxOf(state.image);
    if (box) setHovered({ ...box, source: state.source });
  };

  const onResizeUp = (event: ReactPointerEvent<HTMLButtonElement>) => {
    const state = resize.current;
    if (!state) return;
    const width = widthAt(state, event.clientX);
    resize.current = null;
    setResizing(false);
    setHovered(null);
    propsRef.current.onChange(setMarkdownImageWidth(propsRef.current.value, state.source, width));
    propsRef.current.onInput?.();
  };

  const showButtons = viewMode === "edit" || viewMode === "split";
  const showSource = viewMode !== "preview";
  const showPreview = viewMode !== "edit";

  return (
    <div className="zindle-md-editor" data-md-editor="true" data-view-mode={viewMode}>
      {showModeBar && (
        <div className="zindle-editor-toolbar" role="toolbar" data-md-toolbar="true">
          {showButtons && props.onPickImage && (
            <button
              type="button"
              className="zindle-tool-button"
              data-md-format="image"
              title={t("main.editor.insertImage", { defaultValue: "插入图片" })}
              onMouseDown={keep}
              onClick={() => props.onPickImage?.()}
            >
              <InsertImageIcon />
            </button>
          )}
          {showButtons &&
            ACTIONS.map((item) => (
              <button
                key={item.action}
                type="button"
                className="zindle-tool-button"
                data-md-format={item.action}
                title={t(item.key, { defaultValue: item.title })}
                onMouseDown={keep}
                onClick={() => applyAction(item.action)}
              >
                {item.label}
              </button>
            ))}
        </div>
      )}
      <div ref={bodyRef} className={`zindle-md-body ${props.className ?? ""}`.trim()} style={dragging ? { userSelect: "none" } : undefined}>
        {showSource && (
          <textarea
            ref={textRef}
            className="zindle-md-source"
            data-md-source="true"
            spellCheck={false}
            value={props.value}
            placeholder={props.placeholder}
            style={{
              fontSize,
              lineHeight: props.lineHeight ?? 1.9,
              width: viewMode === "split" ? `${ratio * 100}%` : "100%",
              flex: "none",
            }}
            onChange={(event) => {
              props.onChange(event.target.value);
              props.onInput?.();
            }}
            onScroll={() => syncScroll("source")}
            onKeyDown={(event) => {
              const history = historyCommandOf(event);
              if (!history) return;
              event.preventDefault();
              try {
                document.execCommand(history);
              } catch {
                // nothing to undo or redo
              }
              if (event.currentTarget.value !== props.value) props.onChange(event.currentTarget.value);
              props.onInput?.();
            }}
            onPaste={props.onPaste}
          />
        )}
        {viewMode === "split" && (
          <div
            className="zindle-md-handle"
            data-md-split-handle="true"
            role="separator"
            aria-orientation="vertical"
            onMouseDown={(event) => {
              event.preventDefault();
              setDragging(true);
            }}
          />
        )}
        {showPreview && (
          <div
            ref={previewRef}
            className="zindle-md-preview-pane"
            data-md-preview="true"
            onScroll={() => syncScroll("preview")}
            onMouseMove={onPreviewMove}
            onMouseLeave={() => {
              if (!resize.current) setHovered(null);
            }}
            onDoubleClick={onPreviewDoubleClick}
          >
            <LazyMarkdownPreview
              content={previewSource}
              fontSize={fontSize}
              renderHtml
              imageBaseDir={props.imageBaseDir}
              firstLineIndent={props.firstLineIndent}
            />
            {hovered && (
              <div className="zindle-md-image-tools" data-md-image-tools="true">
                <ImageToolButtons
                  box={hovered}
                  showRemove={!resizing}
                  onRemove={onRemoveImage}
                  onResizeDown={onResizeDown}
                  onResizeMove={onResizeMove}
                  onResizeEnd={onResizeUp}
                />
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

export default MarkdownEditor;
