// The four invisible corners by which a frameless surface is resized.

import type { CSSProperties } from "react";
import { currentWindow, type ResizeDirection } from "../../bridge/window";

const HANDLES: { direction: ResizeDirection; size: number; at: CSSProperties; cursor: string }[] = [
  { direction: "NorthWest", size: 32, at: { top: 0, left: 0 }, cursor: "nwse-resize" },
  { direction: "SouthWest", size: 32, at: { bottom: 0, left: 0 }, cursor: "nesw-resize" },
  { direction: "NorthEast", size: 20, at: { top: 0, right: 0 }, cursor: "nesw-resize" },
  { direction: "SouthEast", size: 20, at: { bottom: 0, right: 0 }, cursor: "nwse-resize" },
];

export function SurfaceResizeHandles({ disabled = false }: { disabled?: boolean }) {
  if (disabled) return null;
  return (
    <>
      {HANDLES.map(({ direction, size, at, cursor }) => (
        <div
          key={direction}
          data-surface-resize-handle="true"
          data-resize-direction={direction}
          className="absolute z-20"
          style={{ ...at, width: size, height: size, cursor }}
          onMouseDown={(e) => {
            e.stopPropagation();
            e.preventDefault();
            void currentWindow.startResizeDragging(direction).catch(() => undefined);
          }}
        />
      ))}
    </>
  );
}
