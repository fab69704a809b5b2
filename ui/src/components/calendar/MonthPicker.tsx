// The calendar title's month picker: a year between arrows, the twelve months and a
// jump; it takes the focus, and Escape or 取消 closes it.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { named } from "./named";
import { useDialogFocus } from "./useDialogFocus";

export function MonthPicker({ year, month, onCancel, onJump }: { year: number; month: number; onCancel(): void; onJump(y: number, m: number): void }) {
  const { t } = useTranslation();
  const [y, setY] = useState(year);
  const [m, setM] = useState(month);
  const box = useDialogFocus(onCancel);
  return (
    <div
      ref={box}
      role="dialog"
      tabIndex={-1}
      aria-label={t("calendar.monthPicker", { defaultValue: "选择月份" })}
      data-calendar-month-picker=""
      className="absolute top-8 left-0 z-30 w-[224px] rounded-xl border border-paper-deep bg-cloud p-2 shadow-lg">
      <div className="mb-2 flex items-center justify-between text-13">
        <button type="button" data-month-picker-year="-1" {...named(t("calendar.prevYear", { defaultValue: "上一年" }))} onClick={() => setY((v) => v - 1)} className="rounded px-2 hover:bg-paper-deep/60">
          ‹
        </button>
        <span data-month-picker-shown={y}>{t("calendar.pickerYear", { year: y, defaultValue: "{{year}}年" })}</span>
        <button type="button" data-month-picker-year="1" {...named(t("calendar.nextYear", { defaultValue: "下一年" }))} onClick={() => setY((v) => v + 1)} className="rounded px-2 hover:bg-paper-deep/60">
          ›
        </button>
      </div>
      <div className="grid grid-cols-4 gap-1">
        {Array.from({ length: 12 }, (_, i) => i + 1).map((n) => (
          <button
            key={n}
            type="button"
            data-month-picker-month={n}
            aria-pressed={n === m}
            onClick={() => setM(n)}
            className={`rounded-md py-1 text-12 ${n === m ? "bg-bamboo text-white" : "hover:bg-paper-deep/60"}`}
          >
            {t("calendar.pickerMonth", { month: n, defaultValue: "{{month}}月" })}
          </button>
        ))}
      </div>
      <div className="mt-2 flex justify-end gap-2 text-12">
        <button type="button" onClick={onCancel} className="rounded-lg px-2 py-0.5 text-ink-soft hover:bg-paper-deep/60">
          {t("common.cancel", { defaultValue: "取消" })}
        </button>
        <button type="button" data-month-picker-jump="" onClick={() => onJump(y, m)} className="rounded-lg bg-bamboo px-2 py-0.5 text-white">
          {t("calendar.jump", { defaultValue: "跳转" })}
        </button>
      </div>
    </div>
  );
}
