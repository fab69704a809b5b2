// The menus of the todo list in a narrow window: a sheet at the bottom of the window
// with icons and short labels in a grid; a press beside it closes it.

import type { ReactNode } from "react";
import { createPortal } from "react-dom";
import { useMenuKeyboard } from "../../hooks/useMenuKeyboard";

type DataAttribute = `data-${string}`;

export function ActionSheet({
  attribute,
  title,
  columns,
  onClose,
  children,
}: {
  /** The data attribute that names the sheet, set to "". */
  attribute: DataAttribute;
  title?: string;
  columns: 3 | 4;
  onClose(): void;
  children: ReactNode;
}) {
  const keyboard = useMenuKeyboard<HTMLDivElement>(onClose, attribute);
  return createPortal(
    <div
      className="fixed inset-0 z-40 flex items-end bg-black/20"
      onMouseDown={onClose}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div
        ref={keyboard.ref}
        role="menu"
        aria-label={title}
        onKeyDown={keyboard.onKeyDown}
        {...{ [attribute]: "" }}
        onMouseDown={(e) => e.stopPropagation()}
        onPointerDown={(e) => e.stopPropagation()}
        className="max-h-[70vh] w-full overflow-y-auto rounded-t-2xl bg-cloud px-3 pt-3 pb-4 shadow-xl"
      >
        {title && <div className="mb-2 text-center text-13 font-medium text-ink">{title}</div>}
        <div className={`grid gap-2 ${columns === 4 ? "grid-cols-4" : "grid-cols-3"}`}>{children}</div>
      </div>
    </div>,
    document.body,
  );
}

/** One entry of a sheet; `attribute` carries the entry's action name. */
export function SheetItem({
  attribute,
  action,
  icon,
  label,
  danger = false,
  onClick,
}: {
  attribute: DataAttribute;
  action: string;
  icon: ReactNode;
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
      className={`flex min-w-0 flex-col items-center gap-1 rounded-xl px-1 py-2 text-11 hover:bg-paper-deep/60 ${danger ? "text-red-600" : "text-ink"}`}
    >
      <span className="flex h-8 w-8 items-center justify-center rounded-full bg-paper-deep/60">
        <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden>
          {icon}
        </svg>
      </span>
      <span className="w-full truncate text-center">{label}</span>
    </button>
  );
}

/** The icons of the todo menus, as SVG paths. */
export const SHEET_ICONS = {
  remind: <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10 21h4" />,
  quick: <path d="M12 7v5l3 2M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z" />,
  clearRemind: <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10 21h4M3 3l18 18" />,
  group: <path d="M3 7h6l2 2h10v10H3z" />,
  pin: <path d="M12 3v12M7 8l5-5 5 5M5 21h14" />,
  subtask: <path d="M6 4v10h12M14 10l4 4-4 4" />,
  ungroup: <path d="M3 7h6l2 2h10v10H3zM9 14h6" />,
  delete: <path d="M4 7h16M10 11v6M14 11v6M6 7l1 12h10l1-12M9 7V4h6v3" />,
  check: <path d="m5 12 5 5 9-10" />,
  folder: <path d="M3 7h6l2 2h10v10H3z" />,
  rename: <path d="M4 20h4L19 9l-4-4L4 16zM13 7l4 4" />,
};
