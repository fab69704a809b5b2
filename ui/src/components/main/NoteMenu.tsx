// The note menu of the sidebar (right click on a note row), with its category page
// for "移动到分类…".

import { useTranslation } from "react-i18next";
import { PopupMenu, PopupMenuItem } from "./PopupMenu";
import type { NoteMetadata } from "../../lib/noteTypes";

export type NoteMenuAction =
  | "pin"
  | "toggleAllPreview"
  | "move"
  | "addChild"
  | "toTodo"
  | "convertFormat"
  | "export"
  | "delete";

export interface NoteMenuState {
  x: number;
  y: number;
  noteId: string;
  page: "main" | "move";
  closing: boolean;
}

/** The menu entries in their order, with the labels for the right-clicked note. */
export function noteMenuItems(note: Pick<NoteMetadata, "pinned" | "format">, t: (key: string, def: string) => string) {
  return [
    { key: "pin" as const, label: note.pinned ? t("noteMenu.unpin", "取消置顶") : t("noteMenu.pin", "置顶") },
    { key: "toggleAllPreview" as const, label: t("noteMenu.showAllPreview", "预览") },
    { key: "move" as const, label: t("noteMenu.moveToCategory", "移动到分类…") },
    { key: "addChild" as const, label: t("noteMenu.addChildNote", "添加子笔记") },
    { key: "toTodo" as const, label: t("noteMenu.toTodo", "转为待办") },
    {
      key: "convertFormat" as const,
      label: note.format === "markdown" ? t("noteMenu.toRichText", "转成富文本") : t("noteMenu.toMarkdown", "转成 Markdown"),
    },
    { key: "export" as const, label: t("noteMenu.export", "导出") },
    { key: "delete" as const, label: t("noteMenu.delete", "删除笔记"), danger: true },
  ];
}

export function NoteMenu({
  menu,
  note,
  categories,
  onAction,
  onPage,
  onMove,
}: {
  menu: NoteMenuState;
  note: NoteMetadata;
  /** Category names in the stored order. */
  categories: readonly string[];
  onAction(action: NoteMenuAction): void;
  onPage(page: "main" | "move"): void;
  onMove(category: string): void;
}) {
  const { t } = useTranslation();
  const tr = (key: string, def: string) => t(key, { defaultValue: def });

  const item = (key: string, label: string, onClick: () => void, danger = false) => (
    <PopupMenuItem key={key} attribute="data-note-menu-action" action={key} label={label} danger={danger} onClick={onClick} />
  );

  return (
    <PopupMenu
      anchor={{ x: menu.x, y: menu.y }}
      closing={menu.closing}
      attribute="data-note-menu"
      sizeClassName="max-h-[calc(100vh-8px)] min-w-[168px] overflow-y-auto"
      onContextMenu={(e) => e.preventDefault()}
    >
      {menu.page === "main"
        ? noteMenuItems(note, tr).map((entry) =>
            item(entry.key, entry.label, () => (entry.key === "move" ? onPage("move") : onAction(entry.key)), entry.danger),
          )
        : [
            item("back", tr("common.back", "返回"), () => onPage("main")),
            item("category:", tr("main.category.uncategorized", "未分类"), () => onMove("")),
            ...categories.map((name) => item(`category:${name}`, name, () => onMove(name))),
          ]}
    </PopupMenu>
  );
}
