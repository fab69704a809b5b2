// The date field of the calendar todo editor: a button showing the date key that
// opens a month picker (Sunday first); days before `min` cannot be chosen.

import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { localDate, localDateKey, parseDateKey, todayDateKey } from "../../lib/todoDates";
import { named } from "./named";
import { weekdayLetters } from "./weekdayLetters";

const OPEN_GUARD_MS = 250;
const isKey = (v: string) => /^\d{4}-\d{2}-\d{2}$/.test(v);

export function CalendarDatePicker({
  value,
  min,
  dataAttr,
  onChange,
  ariaLabel,
}: {
  value: string;
  min?: string;
  dataAttr: `data-${string}`;
  onChange(key: string): void;
  ariaLabel: string;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState({ y: 0, m: 0 });
  const openedAt = useRef(0);
  const today = todayDateKey();
  const show = () => {
    const d = isKey(value) ? parseDateKey(value) : new Date();
    setShown({ y: d.getFullYear(), m: d.getMonth() });
    openedAt.current = performance.now();
    setOpen(true);
  };
  const choose = (key: string) => {
    if (performance.now() - openedAt.current < OPEN_GUARD_MS) return;
    if (min && key < min) return;
    onChange(key);
    setOpen(false);
  };
  // Escape closes the picker alone, wherever the focus is: the form around it stays.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);
  const first = localDate(shown.y, shown.m, 1);
  const count = localDate(shown.y, shown.m + 1, 0).getDate();
  const cells: (string | null)[] = [...Array(first.getDay()).fill(null), ...Array.from({ length: count }, (_, i) => localDateKey(localDate(shown.y, shown.m, i + 1)))];
  while (cells.length % 7 !== 0) cells.push(null);
  return (
    <>
      <button type="button" {...{ [dataAttr]: "" }} aria-label={ariaLabel} onClick={show} className="h-8 rounded-lg border border-paper-deep bg-card px-2 text-12">
        {value}
      </button>
      {open &&
        createPortal(
          <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/20" onMouseDown={() => setOpen(false)}>
            <div data-date-picker="" className="w-[300px] max-w-[92vw] rounded-2xl bg-cloud p-3 shadow-xl" onMouseDown={(e) => e.stopPropagation()}>
              <div className="flex items-center justify-center gap-3 text-13">
                <button type="button" {...named(t("calendar.prevYear", { defaultValue: "上一年" }))} onClick={() => setShown((s) => ({ ...s, y: s.y - 1 }))}>
                  ‹
                </button>
                {t("calendar.pickerYear", { year: shown.y, defaultValue: "{{year}}年" })}
                <button type="button" {...named(t("calendar.nextYear", { defaultValue: "下一年" }))} onClick={() => setShown((s) => ({ ...s, y: s.y + 1 }))}>
                  ›
                </button>
              </div>
              <div className="mt-2 grid grid-cols-4 gap-1 text-12">
                {Array.from({ length: 12 }, (_, m) => (
                  <button key={m} type="button" onClick={() => setShown((s) => ({ ...s, m }))} className={`rounded py-0.5 ${m === shown.m ? "bg-bamboo-mist text-bamboo" : ""}`}>
                    {t("calendar.pickerMonth", { month: m + 1, defaultValue: "{{month}}月" })}
                  </button>
                ))}
              </div>
              <div className="mt-2 grid grid-cols-7 text-center text-11 text-ink-faint">
                {weekdayLetters(t, true).map(({ day, text }) => (
                  <span key={day}>{text}</span>
                ))}
              </div>
              <div className="grid grid-cols-7 text-center text-12">
                {cells.map((key, i) =>
                  key === null ? (
                    <span key={`b${i}`} />
                  ) : (
                    <button
                      key={key}
                      type="button"
                      data-date-picker-day={key}
                      disabled={!!min && key < min}
                      onClick={() => choose(key)}
                      className={`m-0.5 h-7 rounded-full disabled:opacity-30 ${key === value ? "bg-bamboo text-white" : key === today ? "text-bamboo" : ""}`}
                    >
                      {Number(key.slice(8))}
                    </button>
                  ),
                )}
              </div>
              <div className="mt-2 flex justify-end gap-2 text-12">
                <button
                  type="button"
                  onClick={() => {
                    const d = new Date();
                    setShown({ y: d.getFullYear(), m: d.getMonth() });
                    if (!min || today >= min) {
                      onChange(today);
                      setOpen(false);
                    }
                  }}
                >
                  {t("reminder.today", { defaultValue: "今天" })}
                </button>
                <button type="button" onClick={() => setOpen(false)}>
                  {t("common.cancel", { defaultValue: "取消" })}
                </button>
              </div>
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
