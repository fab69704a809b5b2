// The chip row that filters the todo list by group, with renaming, removing and
// dragging the named chips into another order.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { useDragReorder } from "../../hooks/useDragReorder";
import { useFadingMenu } from "../../hooks/useFadingMenu";
import { useNarrowLayout } from "../../hooks/useNarrowLayout";
import { CLOSE_CARD_MENUS_EVENT } from "../../lib/domEvents";
import { isComposingKey, isEnterKey } from "../../lib/input";
import { TODAY_GROUP, type GroupFilter } from "../../lib/todoRows";
import { PopupMenu, PopupMenuItem } from "../main/PopupMenu";
import { ActionSheet, SHEET_ICONS, SheetItem } from "./ActionSheet";

export function TodoGroupChips({
  groups,
  filter,
  onFilter,
  onRename,
  onRemove,
  onReorder,
}: {
  groups: readonly string[];
  filter: GroupFilter;
  onFilter(filter: GroupFilter): void;
  onRename(oldName: string, newName: string): void;
  onRemove(name: string): void;
  onReorder(name: string, target: string, after: boolean): void;
}) {
  const { t } = useTranslation();
  const rowRef = useRef<HTMLDivElement>(null);
  const [menu, setMenu, closeMenu] = useFadingMenu<{ name: string; x: number; y: number; closing: boolean }>();
  const [editing, setEditing] = useState<{ name: string; text: string } | null>(null);
  const compact = useNarrowLayout();
  useEffect(() => {
    window.addEventListener(CLOSE_CARD_MENUS_EVENT, closeMenu);
    return () => window.removeEventListener(CLOSE_CARD_MENUS_EVENT, closeMenu);
  }, [closeMenu]);
  const drag = useDragReorder({
    container: () => rowRef.current,
    itemSelector: "[data-group-drag-id]",
    idAttribute: "data-group-drag-id",
    flow: "row",
    onCommit: (id, target) => onReorder(id, target.id, target.after),
  });

  // The chip menu's entries, a popup beside the chip or, in a narrow window, a sheet.
  const entries = (name: string) => [
    {
      action: "rename",
      label: t("todo.group.rename", { defaultValue: "编辑标题" }),
      icon: SHEET_ICONS.rename,
      danger: false,
      onClick: () => {
        setEditing({ name, text: name });
        closeMenu();
      },
    },
    {
      action: "remove",
      label: t("todo.group.remove", { defaultValue: "删除该分组" }),
      icon: SHEET_ICONS.delete,
      danger: true,
      onClick: () => {
        onRemove(name);
        closeMenu();
      },
    },
  ];

  const chip = (key: string, label: string, value: GroupFilter, extra: Record<string, string> = {}) => (
    <button
      key={key}
      type="button"
      data-group-chip={key}
      {...extra}
      onClick={() => {
        if (drag.consumeClick()) return;
        onFilter(value === TODAY_GROUP && filter === TODAY_GROUP ? null : value);
      }}
      className={`max-w-[110px] shrink-0 truncate rounded-full px-2.5 py-0.5 text-12 ${
        filter === value ? "bg-bamboo text-white" : "bg-paper-deep/60 text-ink-soft hover:bg-paper-deep"
      }`}
    >
      {label}
    </button>
  );

  const commitRename = () => {
    if (editing) onRename(editing.name, editing.text);
    setEditing(null);
  };

  return (
    <div ref={rowRef} data-group-chips="" className="flex items-center gap-1.5 overflow-x-auto px-3 py-1.5">
      {chip("all", t("todo.group.all", { defaultValue: "全部" }), null)}
      {chip("none", t("todo.group.none", { defaultValue: "未分组" }), "")}
      {chip("today", t("todo.group.today", { defaultValue: "今日" }), TODAY_GROUP)}
      <span className="h-4 w-px shrink-0 bg-paper-deep" />
      {groups.map((name) =>
        editing?.name === name ? (
          <input
            key={name}
            autoFocus
            data-group-rename=""
            value={editing.text}
            onChange={(e) => setEditing({ name, text: e.target.value })}
            onKeyDown={(e) => {
              if (isComposingKey(e.nativeEvent)) return;
              if (isEnterKey(e.nativeEvent)) commitRename();
              else if (e.key === "Escape") setEditing(null);
            }}
            onBlur={commitRename}
            className="h-6 w-[92px] shrink-0 rounded-full border border-bamboo px-2 text-12"
          />
        ) : (
          <span
            key={name}
            data-group-drag-id={name}
            title={t("todo.group.chipHint", { defaultValue: "右键可编辑标题或删除该分组" })}
            onPointerDown={(e) => drag.start(e, name)}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ name, x: e.clientX, y: e.clientY, closing: false });
            }}
            className={drag.draggingId === name ? "opacity-40" : ""}
          >
            {chip(`name:${name}`, name, name)}
          </span>
        ),
      )}
      {menu && compact && !menu.closing && (
        <ActionSheet attribute="data-group-menu" title={menu.name} columns={4} onClose={closeMenu}>
          {entries(menu.name).map((entry) => (
            <SheetItem key={entry.action} attribute="data-group-action" action={entry.action} danger={entry.danger} icon={entry.icon} label={entry.label} onClick={entry.onClick} />
          ))}
        </ActionSheet>
      )}
      {menu && !compact && createPortal(
        <div className="fixed inset-0 z-40" onMouseDown={closeMenu}>
          <PopupMenu anchor={menu} closing={menu.closing} attribute="data-group-menu" sizeClassName="w-[160px]" onClose={closeMenu}>
            {entries(menu.name).map((entry) => (
              <PopupMenuItem key={entry.action} attribute="data-group-action" action={entry.action} danger={entry.danger} label={entry.label} onClick={entry.onClick} />
            ))}
          </PopupMenu>
        </div>,
        document.body,
      )}
    </div>
  );
}
