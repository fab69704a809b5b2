// The preview's picture tools of the Markdown editor: hovering a picture shows its
// buttons; dragging the handle resizes it (which rewrites its reference as an `img` tag
// with a pixel width), the other button removes its reference from the source.

import { useCallback, useRef, useState, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { previewResizeWidth, removeMarkdownImage, setMarkdownImageWidth } from "../../lib/markdownEditing";

export interface HoveredImage {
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

interface Source {
  value: string;
  onChange(text: string): void;
  onInput?(): void;
}

export function useMarkdownImageTools(previewRef: RefObject<HTMLDivElement | null>, source: RefObject<Source>) {
  const [hovered, setHovered] = useState<HoveredImage | null>(null);
  const resize = useRef<ResizeState | null>(null);
  const [resizing, setResizing] = useState(false);

  const boxOf = useCallback(
    (image: HTMLImageElement): HoveredImage | null => {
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
    },
    [previewRef],
  );

  const onPreviewMove = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (resize.current) return;
    const target = event.target as Element;
    if (target.closest("[data-md-image-tools]")) return;
    const image = target.closest("img[data-md-src]");
    setHovered(image instanceof HTMLImageElement ? boxOf(image) : null);
  };

  const onPreviewLeave = () => {
    if (!resize.current) setHovered(null);
  };

  const onRemoveImage = () => {
    if (!hovered) return;
    const { value, onChange, onInput } = source.current;
    const next = removeMarkdownImage(value, hovered.source);
    if (next !== value) {
      onChange(next);
      onInput?.();
    }
    setHovered(null);
  };

  const imageBySource = (src: string): HTMLImageElement | null => {
    const pane = previewRef.current;
    if (!pane) return null;
    return Array.from(pane.querySelectorAll<HTMLImageElement>("img[data-md-src]")).find((img) => img.getAttribute("data-md-src") === src) ?? null;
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

  const widthAt = (state: ResizeState, clientX: number) => previewResizeWidth(state.startWidth, clientX - state.startX, state.limit);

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
    const { value, onChange, onInput } = source.current;
    onChange(setMarkdownImageWidth(value, state.source, width));
    onInput?.();
  };

  return { hovered, resizing, onPreviewMove, onPreviewLeave, onRemoveImage, onResizeDown, onResizeMove, onResizeUp };
}
