// A todo's menu, a popup at the pointer or, in the compact layout, a sheet at the
// bottom: reminders, moving to a group (a second menu in its place), pinning, a
// subtask, leaving the group and deleting, each acting on the menu's targets.

import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { openReminderPicker, type TodoItem } from "../../api/todos";
import { PopupMenu, PopupMenuItem } from "../main/PopupMenu";
import { ActionSheet, SHEET_ICONS, SheetItem } from "./ActionSheet";
import type { TodoActions } from "./useTodoActions";

export interface TodoMenuState {
  todo: TodoItem;
  x: number;
  y: number;
  closing: boolean;
  groups: boolean;
}

export interface TodoMenuProps {
  menu: TodoMenuState;
  compact: boolean;
  inTile: boolean;
  /** The todos the entries act on: the menu's todo, or the selection holding it. */
  targets: string[];
  groups: readonly string[];
  hasChildren: boolean;
  actions: TodoActions;
  onClose(): void;
  onGroups(): void;
  onReminder(kind: "exact" | "quick"): void;
  onSubtask(): void;
  onRemoveGroup(name: string): void;
  fail(error: unknown): void;
}

type Entry = { action: keyof typeof SHEET_ICONS; label: string; short: string; danger?: boolean; onClick(): void };
type GroupEntry = { key: string; action: string; label: string; current?: boolean; danger?: boolean; onClick(): void };

function useEntries(p: TodoMenuProps): { entries: Entry[]; groupEntries: GroupEntry[] } {
  const { t } = useTranslation();
  const { todo } = p.menu;
  const { targets, actions } = p;
  const closed = (run: () => void) => () => {
    p.onClose();
    run();
  };
  const entries: Entry[] = [
    {
      action: "remind",
      label: t("todo.menu.remind", { defaultValue: "设置提醒" }),
      short: t("todo.sheet.remind", { defaultValue: "提醒" }),
      onClick: closed(() => (p.inTile ? openReminderPicker(todo.id).catch(p.fail) : p.onReminder("exact"))),
    },
    {
      action: "quick",
      label: t("todo.menu.quickRemind", { defaultValue: "快捷提醒" }),
      short: t("todo.menu.quickRemind", { defaultValue: "快捷提醒" }),
      onClick: closed(() => p.onReminder("quick")),
    },
  ];
  if (todo.remindAt) {
    entries.push({
      action: "clearRemind",
      label: t("todo.menu.clearRemind", { defaultValue: "取消提醒" }),
      short: t("todo.menu.clearRemind", { defaultValue: "取消提醒" }),
      onClick: closed(() => void actions.clearReminderOf(targets)),
    });
  }
  const pinLabel = todo.pinned ? t("todo.menu.unpin", { defaultValue: "取消置顶" }) : t("todo.menu.pin", { defaultValue: "置顶" });
  entries.push(
    { action: "group", label: t("todo.menu.moveGroup", { defaultValue: "移动到分类…" }), short: t("todo.sheet.move", { defaultValue: "移动" }), onClick: p.onGroups },
    { action: "pin", label: pinLabel, short: pinLabel, onClick: closed(() => void actions.setPinnedOf(targets, !todo.pinned)) },
    {
      action: "subtask",
      label: t("todo.menu.addSubtask", { defaultValue: "添加子待办" }),
      short: t("todo.sheet.subtask", { defaultValue: "子待办" }),
      onClick: closed(p.onSubtask),
    },
  );
  if (todo.group) {
    entries.push({
      action: "ungroup",
      label: t("todo.menu.ungroup", { defaultValue: "移出分组" }),
      short: t("todo.sheet.ungroup", { defaultValue: "移出" }),
      onClick: closed(() => actions.ungroup(targets)),
    });
  }
  entries.push({
    action: "delete",
    label: p.hasChildren ? t("todo.menu.deleteTree", { defaultValue: "删除待办（含子待办）" }) : t("todo.menu.delete", { defaultValue: "删除待办" }),
    short: t("common.delete", { defaultValue: "删除" }),
    danger: true,
    onClick: closed(() => void actions.remove(targets)),
  });

  const own = todo.group ?? "";
  const groupEntries: GroupEntry[] = ["", ...p.groups].map((g) => ({
    key: g || "none",
    action: g,
    label: `${g || t("todo.group.none", { defaultValue: "未分组" })}${own === g ? " ✓" : ""}`,
    current: own === g,
    onClick: closed(() => actions.moveToGroup(targets, g)),
  }));
  if (todo.group) {
    groupEntries.push({
      key: "__remove__",
      action: "__remove__",
      danger: true,
      label: t("todo.group.remove", { defaultValue: "删除该分组" }),
      onClick: closed(() => p.onRemoveGroup(todo.group)),
    });
  }
  return { entries, groupEntries };
}

export function TodoMenu(p: TodoMenuProps) {
  const { t } = useTranslation();
  const { entries, groupEntries } = useEntries(p);
  const { menu, onClose } = p;
  if (p.compact) {
    if (menu.closing) return null;
    return menu.groups ? (
      <ActionSheet attribute="data-todo-group-menu" title={t("todo.menu.moveGroup", { defaultValue: "移动到分类…" })} columns={3} onClose={onClose}>
        {groupEntries.map((entry) => (
          <SheetItem
            key={entry.key}
            attribute="data-todo-move-group"
            action={entry.action}
            danger={entry.danger}
            icon={entry.danger ? SHEET_ICONS.delete : entry.current ? SHEET_ICONS.check : SHEET_ICONS.folder}
            label={entry.label}
            onClick={entry.onClick}
          />
        ))}
      </ActionSheet>
    ) : (
      <ActionSheet attribute="data-todo-menu" columns={4} onClose={onClose}>
        {entries.map((entry) => (
          <SheetItem key={entry.action} attribute="data-todo-action" action={entry.action} danger={entry.danger} icon={SHEET_ICONS[entry.action]} label={entry.short} onClick={entry.onClick} />
        ))}
      </ActionSheet>
    );
  }
  return createPortal(
    <div className="fixed inset-0 z-40" onMouseDown={onClose} onContextMenu={(e) => e.preventDefault()}>
      {menu.groups ? (
        <PopupMenu anchor={menu} closing={menu.closing} onClose={onClose} attribute="data-todo-group-menu" sizeClassName="w-[170px] max-h-[60vh] overflow-y-auto">
          {groupEntries.map((entry) => (
            <PopupMenuItem key={entry.key} attribute="data-todo-move-group" action={entry.action} danger={entry.danger} label={entry.label} onClick={entry.onClick} />
          ))}
        </PopupMenu>
      ) : (
        <PopupMenu anchor={menu} closing={menu.closing} onClose={onClose} attribute="data-todo-menu" sizeClassName="w-[152px]">
          {entries.map((entry) => (
            <div key={entry.action} role="none">
              {entry.danger && <div role="separator" className="my-1 h-px bg-paper-deep" />}
              <PopupMenuItem attribute="data-todo-action" action={entry.action} danger={entry.danger} label={entry.label} onClick={entry.onClick} />
            </div>
          ))}
        </PopupMenu>
      )}
    </div>,
    document.body,
  );
}
