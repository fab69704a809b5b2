// The floating menu panel of the sidebar menus and its plain entries: the panel sits
// at the fitted point, fades out while closing and keeps its clicks from reaching
// the page below, which would close it. A menu that is closing has been chosen from:
// a further click on it (the rest of a double click) chooses nothing.

import { useCallback, type MouseEvent, type ReactNode } from "react";
import { useMenuKeyboard } from "../../hooks/useMenuKeyboard";
import { usePopupPosition } from "../../hooks/usePopupPosition";

type DataAttribute = `data-${string}`;

export function PopupMenu({
  anchor,
  closing,
  attribute,
  sizeClassName,
  onContextMenu,
  onClose,
  children,
}: {
  anchor: { x: number; y: number };
  closing: boolean;
  /** The data attribute that names the menu, set to "". */
  attribute: DataAttribute;
  /** Width and height limits of the panel. */
  sizeClassName: string;
  onContextMenu?: (e: MouseEvent) => void;
  /** Given, the menu is used from the keyboard too: it takes the focus and Escape calls this. */
  onClose?: () => void;
  children: ReactNode;
}) {
  const popup = usePopupPosition(anchor);
  const keyboard = useMenuKeyboard<HTMLDivElement>(onClose, attribute);
  const { ref: placeRef } = popup;
  const keyRef = keyboard.ref;
  const setRef = useCallback(
    (el: HTMLDivElement | null) => {
      placeRef(el);
      keyRef.current = el;
    },
    [placeRef, keyRef],
  );
  return (
    <div
      ref={setRef}
      role="menu"
      onKeyDown={keyboard.onKeyDown}
      {...{ [attribute]: "" }}
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onClickCapture={
        closing
          ? (e) => {
              e.stopPropagation();
              e.preventDefault();
            }
          : undefined
      }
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
      role="menuitem"
      {...{ [attribute]: action }}
      onClick={onClick}
      className={`block w-full px-3 py-1.5 text-left text-12 hover:bg-paper-deep/60 ${danger ? "text-red-600" : "text-ink"}`}
    >
      {label}
    </button>
  );
}
