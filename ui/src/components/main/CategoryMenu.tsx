// The menu of a category head: rename, or delete after a confirmation.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { usePopupPosition } from "../../hooks/usePopupPosition";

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
  const popup = usePopupPosition({ x: menu.x, y: menu.y });
  const button = (key: string, label: string, onClick: () => void, danger = false) => (
    <button
      type="button"
      data-category-menu-action={key}
      onClick={onClick}
      className={`block w-full px-3 py-1.5 text-left text-12 hover:bg-paper-deep/60 ${danger ? "text-red-600" : "text-ink"}`}
    >
      {label}
    </button>
  );
  return (
    <div
      ref={popup.ref}
      data-category-menu=""
      onMouseDown={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      className={`fixed z-50 min-w-[152px] rounded-xl border border-paper-deep bg-cloud/95 py-1.5 shadow-lg backdrop-blur transition-opacity duration-150 ${
        menu.closing ? "opacity-0" : "opacity-100"
      }`}
      style={{ left: popup.position?.x, top: popup.position?.y }}
    >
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
    </div>
  );
}
