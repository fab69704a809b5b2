// The picture tools of the rich-text surface: pictures whose address no longer loads
// are read back through the host, and the hovered picture gets its remove and resize
// buttons (the width is written to the picture when the drag ends).

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type RefObject } from "react";
import { imagesRead } from "../../api/images";
import { imageMimeForPath } from "../../lib/noteDialect";
import { clampImageWidth, clampToolBox, surfaceContentWidth } from "../../lib/richTextLayout";

export interface ImageBox {
  top: number;
  left: number;
  width: number;
  height: number;
}

interface ResizeState {
  startX: number;
  startWidth: number;
  image: HTMLImageElement;
  width: number;
}

export interface ImageToolOptions {
  noteId?: string | null;
  onInput?(): void;
}

export function useImageTools(surfaceRef: RefObject<HTMLDivElement | null>, emit: () => void, options: ImageToolOptions) {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const toolsRef = useRef<HTMLDivElement>(null);
  const [imageBox, setImageBox] = useState<ImageBox | null>(null);
  const imageUrls = useRef(new Map<string, string>());
  const hoveredImage = useRef<HTMLImageElement | null>(null);
  const resize = useRef<ResizeState | null>(null);

  // A new note forgets the image URLs of the last one.
  useEffect(() => {
    const urls = imageUrls.current;
    return () => {
      for (const url of urls.values()) URL.revokeObjectURL(url);
      urls.clear();
    };
  }, [options.noteId]);

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const onError = (event: Event) => {
      const image = event.target;
      const noteId = optionsRef.current.noteId;
      if (!(image instanceof HTMLImageElement) || !noteId) return;
      const path = image.getAttribute("data-zindle-image");
      if (!path) return;
      const cached = imageUrls.current.get(path);
      if (cached) {
        if (image.getAttribute("src") !== cached) {
          image.setAttribute("src", cached);
          emit();
        }
        return;
      }
      imagesRead(noteId, path).then(
        (bytes) => {
          const type = imageMimeForPath(path);
          const url = URL.createObjectURL(new Blob([bytes], type ? { type } : {}));
          imageUrls.current.set(path, url);
          if (image.isConnected) {
            image.setAttribute("src", url);
            emit();
          }
        },
        () => {
          // unreadable pictures stay as they are
        },
      );
    };
    surface.addEventListener("error", onError, true);
    return () => surface.removeEventListener("error", onError, true);
  }, [emit, surfaceRef]);

  const boxOf = (image: HTMLImageElement): ImageBox | null => {
    const surface = surfaceRef.current;
    if (!surface) return null;
    const s = surface.getBoundingClientRect();
    const r = image.getBoundingClientRect();
    const box = { top: r.top - s.top, left: r.left - s.left, width: r.width, height: r.height };
    const clamped = clampToolBox(
      { ...box, top: box.top + surface.scrollTop },
      { width: surface.clientWidth, height: surface.clientHeight, scrollTop: surface.scrollTop },
    );
    return { ...clamped, top: clamped.top - surface.scrollTop };
  };

  const showTools = (image: HTMLImageElement | null) => {
    hoveredImage.current = image;
    setImageBox(image ? boxOf(image) : null);
  };

  const onMouseMove = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (resize.current) return;
    const target = event.target as Element;
    if (target instanceof HTMLImageElement) showTools(target);
    else if (hoveredImage.current) showTools(null);
  };

  const onMouseLeave = (event: ReactMouseEvent<HTMLDivElement>) => {
    const to = event.relatedTarget as Node | null;
    if (resize.current || (to && toolsRef.current?.contains(to))) return;
    showTools(null);
  };

  const findAgain = (image: HTMLImageElement): HTMLImageElement | null => {
    if (image.isConnected) return image;
    const surface = surfaceRef.current;
    if (!surface) return null;
    const path = image.getAttribute("data-zindle-image");
    const src = image.getAttribute("src");
    return (
      Array.from(surface.querySelectorAll("img")).find((img) =>
        path ? img.getAttribute("data-zindle-image") === path : img.getAttribute("src") === src,
      ) ?? null
    );
  };

  const contentWidth = () => {
    const surface = surfaceRef.current!;
    const style = getComputedStyle(surface);
    return surfaceContentWidth(surface.clientWidth, Number.parseFloat(style.paddingLeft) || 0, Number.parseFloat(style.paddingRight) || 0);
  };

  const onResizeDown = (event: React.PointerEvent<HTMLButtonElement>) => {
    const image = hoveredImage.current;
    if (!image) return;
    event.preventDefault();
    event.stopPropagation();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    optionsRef.current.onInput?.();
    const width = image.getBoundingClientRect().width;
    resize.current = { startX: event.clientX, startWidth: width, image, width: Math.round(width) };
  };

  const onResizeMove = (event: React.PointerEvent<HTMLButtonElement>) => {
    const state = resize.current;
    if (!state) return;
    let image = state.image;
    if (!image.isConnected) {
      const again = findAgain(image);
      if (!again) return;
      image = again;
      resize.current = { startX: event.clientX, startWidth: again.getBoundingClientRect().width, image: again, width: state.width };
    }
    const current = resize.current!;
    const width = clampImageWidth(current.startWidth, event.clientX - current.startX, contentWidth());
    image.style.width = `${width}px`;
    image.style.height = "auto";
    current.width = width;
    hoveredImage.current = image;
    setImageBox(boxOf(image));
  };

  const onResizeEnd = () => {
    const state = resize.current;
    if (!state) return;
    resize.current = null;
    const image = findAgain(state.image);
    if (image) {
      image.style.width = `${state.width}px`;
      image.style.height = "auto";
    }
    emit();
  };

  const onRemoveImage = () => {
    const image = hoveredImage.current && findAgain(hoveredImage.current);
    showTools(null);
    if (!image) return;
    image.remove();
    emit();
  };

  const isResizing = useCallback(() => resize.current !== null, []);

  return {
    imageBox,
    toolsRef,
    isResizing,
    showTools,
    onMouseMove,
    onMouseLeave,
    onResizeDown,
    onResizeMove,
    onResizeEnd,
    onRemoveImage,
  };
}
