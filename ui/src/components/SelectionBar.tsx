// The bar of a list in multi-selection: the count, "全选" / "取消全选" and "取消"
// (leave selection mode). The note list and the todo list show it.

import { useTranslation } from "react-i18next";

type DataAttribute = `data-${string}`;

export function SelectionBar({
  count,
  allSelected,
  onToggleAll,
  onExit,
  barAttribute,
  exitAttribute,
  className,
}: {
  count: number;
  allSelected: boolean;
  onToggleAll(): void;
  onExit(): void;
  /** The data attributes that name the bar and its exit button, set to "". */
  barAttribute: DataAttribute;
  exitAttribute: DataAttribute;
  className: string;
}) {
  const { t } = useTranslation();
  return (
    <div className={`flex items-center gap-2 bg-bamboo-mist px-2 text-12 ${className}`} {...{ [barAttribute]: "" }}>
      <span className="text-bamboo">{t("select.count", { count, defaultValue: "已选择 {{count}} 项" })}</span>
      <button type="button" data-select-all="" className="ml-auto rounded px-1.5 py-0.5 text-ink-soft hover:bg-paper-deep" onClick={onToggleAll}>
        {allSelected ? t("select.allCancel", { defaultValue: "取消全选" }) : t("select.all", { defaultValue: "全选" })}
      </button>
      <button
        type="button"
        {...{ [exitAttribute]: "" }}
        title={t("select.exit", { defaultValue: "退出多选" })}
        className="rounded px-1.5 py-0.5 text-ink-soft hover:bg-paper-deep"
        onClick={onExit}
      >
        {t("common.cancel", { defaultValue: "取消" })}
      </button>
    </div>
  );
}
