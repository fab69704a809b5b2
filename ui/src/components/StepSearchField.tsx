// A search field with the match counter, "上一个" / "下一个" when there is more
// than one match, and the clear button, which empties the text and closes the
// field. The todo list and the calendar search with it.

import { useTranslation } from "react-i18next";
import { searchCounter } from "../lib/todoRows";

export function StepSearchField({
  value,
  placeholder,
  position,
  count,
  dataAttr,
  onChange,
  onStep,
  onClose,
}: {
  value: string;
  placeholder: string;
  /** The current match (taken modulo the count) and the number of matches. */
  position: number;
  count: number;
  dataAttr: `data-${string}`;
  onChange(value: string): void;
  onStep(by: 1 | -1): void;
  onClose(): void;
}) {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-1">
      <input
        autoFocus
        {...{ [dataAttr]: "" }}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        className="h-8 min-w-0 flex-1 rounded-lg border border-paper-deep bg-card px-2 text-12"
      />
      <span data-search-count="" className="text-11 text-ink-faint">
        {searchCounter(position, count)}
      </span>
      {count > 1 && (
        <>
          <button type="button" title={t("search.prev", { defaultValue: "上一个" })} onClick={() => onStep(-1)}>
            ↑
          </button>
          <button type="button" title={t("search.next", { defaultValue: "下一个" })} onClick={() => onStep(1)}>
            ↓
          </button>
        </>
      )}
      <button
        type="button"
        title={t("search.clear", { defaultValue: "清空搜索" })}
        onClick={() => {
          onChange("");
          onClose();
        }}
      >
        ×
      </button>
    </div>
  );
}
