// The menu of a category head: rename, or delete after a confirmation.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { PopupMenu, PopupMenuItem } from "./PopupMenu";

export interface CategoryMenuState {
  x: number;
  y: number;
  name: string;
  closing: boolean;
}

export function CategoryMenu({
  menu,
  onRename,
  onDelete,
  onClose,
}: {
  menu: CategoryMenuState;
  onRename(): void;
  onDelete(): void;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  const button = (key: string, label: string, onClick: () => void, danger = false) => (
    <PopupMenuItem attribute="data-category-menu-action" action={key} label={label} danger={danger} onClick={onClick} />
  );
  return (
    <PopupMenu anchor={{ x: menu.x, y: menu.y }} closing={menu.closing} attribute="data-category-menu" sizeClassName="min-w-[152px]">
      {confirming ? (
        <>
          <div className="px-3 py-1.5 text-12 text-ink-soft">
            {t("main.category.confirmDelete", { category: menu.name, defaultValue: "确认删除「{{category}}」？" })}
          </div>
          {button("confirmDelete", t("main.category.confirmDeleteAction", { defaultValue: "确认删除" }), onDelete, true)}
          {button("cancel", t("common.cancel", { defaultValue: "取消" }), onClose)}
        </>
      ) : (
        <>
          {button("rename", t("main.category.rename", { defaultValue: "重命名" }), onRename)}
          {button("delete", t("main.category.delete", { defaultValue: "删除分类" }), () => setConfirming(true), true)}
        </>
      )}
    </PopupMenu>
  );
}
