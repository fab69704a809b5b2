// MarkdownEditor: a plain text area with a format toolbar, beside or instead of the
// live preview ("edit", "split" or "preview"). Format actions replace the text through
// the engine's insertText so that undo works. Preview images can be resized (which
// rewrites their reference as an `img` tag with a pixel width), removed, or handed to
// the host for annotation with a double click.

import { useEffect, useRef, useState, type ClipboardEvent as ReactClipboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { applyMarkdownFormat, clampSplitRatio, syncedScrollTop, type MarkdownAction, type MarkdownSamples } from "../../lib/markdownEditing";
import { ImageToolButtons } from "./ImageToolButtons";
import { LazyMarkdownPreview } from "./MarkdownPreviewLoader";
import { MarkdownSource } from "./MarkdownSource";
import { MarkdownToolbar } from "./MarkdownToolbar";
import { useMarkdownImageTools } from "./useMarkdownImageTools";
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

/** The split between source and preview: its ratio and the drag of its handle. */
function useSplitHandle() {
  const bodyRef = useRef<HTMLDivElement>(null);
  const [ratio, setRatio] = useState(0.5);
  const [dragging, setDragging] = useState(false);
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
  const startDrag = (event: ReactMouseEvent) => {
    event.preventDefault();
    setDragging(true);
  };
  return { bodyRef, ratio, dragging, startDrag };
}

export function MarkdownEditor(props: MarkdownEditorProps) {
  const { t } = useTranslation();
  const viewMode = props.viewMode ?? "edit";
  const showModeBar = props.showModeBar ?? true;
  const fontSize = props.fontSize ?? 14;
  const textRef = useRef<HTMLTextAreaElement>(null);
  const previewSource = usePreviewSource(props.value, textRef);
  const previewRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const split = useSplitHandle();
  const syncSource = useRef<"source" | "preview" | null>(null);
  const induced = useRef<{ pane: "source" | "preview"; top: number } | null>(null);
  const images = useMarkdownImageTools(previewRef, propsRef);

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

  const syncScroll = (from: "source" | "preview") => {
    if (viewMode !== "split") return;
    const source = from === "source" ? textRef.current : previewRef.current;
    const target = from === "source" ? previewRef.current : textRef.current;
    if (!source || !target) return;
    // The scroll event of a pane this sync moved can come after the next frame; carried
    // back, it would set the other pane again and stop a smooth scroll there (a link's).
    const moved = induced.current;
    if (moved?.pane === from) {
      induced.current = null;
      if (Math.abs(source.scrollTop - moved.top) < 1) return;
    }
    if (syncSource.current && syncSource.current !== from) return;
    const top = syncedScrollTop(source, target);
    if (top === undefined) return;
    syncSource.current = from;
    const was = target.scrollTop;
    target.scrollTop = top;
    if (target.scrollTop !== was) induced.current = { pane: from === "source" ? "preview" : "source", top: target.scrollTop };
    requestAnimationFrame(() => {
      syncSource.current = null;
    });
  };

  const onPreviewDoubleClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const image = (event.target as Element).closest("img[data-md-src]");
    if (!image) return;
    event.preventDefault();
    props.onAnnotateImage?.(image.getAttribute("data-md-src") ?? "");
  };

  const showSource = viewMode !== "preview";
  const showPreview = viewMode !== "edit";

  return (
    <div className="zindle-md-editor" data-md-editor="true" data-view-mode={viewMode}>
      {showModeBar && <MarkdownToolbar showButtons={viewMode === "edit" || viewMode === "split"} onPickImage={props.onPickImage} onAction={applyAction} />}
      <div
        ref={split.bodyRef}
        className={`zindle-md-body ${props.className ?? ""}`.trim()}
        style={split.dragging ? { userSelect: "none" } : undefined}
      >
        {showSource && (
          <MarkdownSource
            areaRef={textRef}
            value={props.value}
            onChange={props.onChange}
            onInput={props.onInput}
            placeholder={props.placeholder}
            style={{
              fontSize,
              lineHeight: props.lineHeight ?? 1.9,
              width: viewMode === "split" ? `${split.ratio * 100}%` : "100%",
              flex: "none",
            }}
            onScroll={() => syncScroll("source")}
            onPaste={props.onPaste}
          />
        )}
        {viewMode === "split" && (
          <div
            className="zindle-md-handle"
            data-md-split-handle="true"
            role="separator"
            aria-orientation="vertical"
            onMouseDown={split.startDrag}
          />
        )}
        {showPreview && (
          <div
            ref={previewRef}
            className="zindle-md-preview-pane"
            data-md-preview="true"
            onScroll={() => syncScroll("preview")}
            onMouseMove={images.onPreviewMove}
            onMouseLeave={images.onPreviewLeave}
            onDoubleClick={onPreviewDoubleClick}
          >
            <LazyMarkdownPreview
              content={previewSource}
              fontSize={fontSize}
              renderHtml
              imageBaseDir={props.imageBaseDir}
              firstLineIndent={props.firstLineIndent}
            />
            {images.hovered && (
              <div className="zindle-md-image-tools" data-md-image-tools="true">
                <ImageToolButtons
                  box={images.hovered}
                  showRemove={!images.resizing}
                  onRemove={images.onRemoveImage}
                  onResizeDown={images.onResizeDown}
                  onResizeMove={images.onResizeMove}
                  onResizeEnd={images.onResizeUp}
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
