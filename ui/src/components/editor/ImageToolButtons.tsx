// The buttons laid over a hovered image in both editors: "×" at its top left corner
// removes it, the handle at its bottom right corner resizes it by dragging.

import type { MouseEvent, PointerEvent } from "react";
import { useTranslation } from "react-i18next";

type Handler = (event: PointerEvent<HTMLButtonElement>) => void;

export function ImageToolButtons({
  box,
  showRemove = true,
  keepFocus = false,
  onRemove,
  onResizeDown,
  onResizeMove,
  onResizeEnd,
}: {
  /** The image's place inside the tools layer. */
  box: { top: number; left: number; width: number; height: number };
  showRemove?: boolean;
  /** Keep the caret where it is when a button is pressed. */
  keepFocus?: boolean;
  onRemove(): void;
  onResizeDown: Handler;
  onResizeMove: Handler;
  onResizeEnd: Handler;
}) {
  const { t } = useTranslation();
  const onMouseDown = keepFocus ? (e: MouseEvent) => e.preventDefault() : undefined;
  return (
    <>
      {showRemove && (
        <button
          type="button"
          className="zindle-image-remove"
          title={t("editor.imageRemove", { defaultValue: "删除图片" })}
          aria-label={t("editor.imageRemove", { defaultValue: "删除图片" })}
          style={{ top: box.top, left: box.left }}
          onMouseDown={onMouseDown}
          onClick={onRemove}
        >
          ×
        </button>
      )}
      <button
        type="button"
        className="zindle-image-resize"
        title={t("editor.imageResize", { defaultValue: "拖动改变图片大小" })}
        aria-label={t("editor.imageResize", { defaultValue: "拖动改变图片大小" })}
        style={{ top: box.top + box.height - 7 - 12, left: box.left + box.width - 7 - 12 }}
        onMouseDown={onMouseDown}
        onPointerDown={onResizeDown}
        onPointerMove={onResizeMove}
        onPointerUp={onResizeEnd}
        onPointerCancel={onResizeEnd}
      />
    </>
  );
}
