// The floating menu panel of the sidebar menus and its plain entries: the panel sits
// at the fitted point, fades out while closing and keeps its clicks from reaching
// the page below, which would close it.

import type { MouseEvent, ReactNode } from "react";
import { usePopupPosition } from "../../hooks/usePopupPosition";

type DataAttribute = `data-${string}`;

export function PopupMenu({
  anchor,
  closing,
  attribute,
  sizeClassName,
  onContextMenu,
  children,
}: {
  anchor: { x: number; y: number };
  closing: boolean;
  /** The data attribute that names the menu, set to "". */
  attribute: DataAttribute;
  /** Width and height limits of the panel. */
  sizeClassName: string;
  onContextMenu?: (e: MouseEvent) => void;
  children: ReactNode;
}) {
  const popup = usePopupPosition(anchor);
  return (
    <div
      ref={popup.ref}
      {...{ [attribute]: "" }}
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onContextMenu={onContextMenu}
      className={`fixed z-50 ${sizeClassName} rounded-xl border border-paper-deep bg-cloud/95 py-1.5 shadow-lg backdrop-blur transition-opacity duration-150 ${
        closing ? "opacity-0" : "opacity-100"
      }`}
      style={{ left: popup.position?.x, top: popup.position?.y }}
    >
      {children}
    </div>
  );
}

/** One entry of a popup menu; `attribute` carries the entry's action name. */
export function PopupMenuItem({
  attribute,
  action,
  label,
  danger = false,
  onClick,
}: {
  attribute: DataAttribute;
  action: string;
  label: string;
  danger?: boolean;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      {...{ [attribute]: action }}
      onClick={onClick}
      className={`block w-full px-3 py-1.5 text-left text-12 hover:bg-paper-deep/60 ${danger ? "text-red-600" : "text-ink"}`}
    >
      {label}
    </button>
  );
}
