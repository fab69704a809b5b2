// Choosing a reminder's exact date, time and repeat rule. The todo panel shows it
// as a modal dialog; the reminder picker window shows the card alone (`bare`), at
// its content's height, which the window follows.

import { useEffect, useLayoutEffect, useRef, useState, type Ref } from "react";
import { useTranslation } from "react-i18next";
import { useMenuKeyboard } from "../../hooks/useMenuKeyboard";
import { useNarrowLayout } from "../../hooks/useNarrowLayout";
import { monthGridDays } from "../../lib/calendarLayout";
import { customDayCount, dateAfterOffset, firstTwoDigits, initialRepeatRule, reminderTime } from "../../lib/reminders";
import { everyDays, localDate, localDateKey, parseTime, repeatLabel, repeatOptions } from "../../lib/todoDates";
import { weekdayLetters } from "../calendar/weekdayLetters";

const two = (n: number) => String(n).padStart(2, "0");

function startValues(initial: string | null) {
  const at = parseTime(initial) ?? new Date(new Date().setSeconds(0, 0));
  return { y: at.getFullYear(), m: at.getMonth() + 1, d: at.getDate(), hh: two(at.getHours()), mm: two(at.getMinutes()), ss: two(at.getSeconds()) };
}

export interface ReminderDialogProps {
  todoText: string;
  initial: string | null;
  initialRepeat: string | null;
  onCancel(): void;
  onConfirm(time: string, rule: string): void;
  onClear?(): void;
  bare?: boolean;
  cardRef?: Ref<HTMLDivElement>;
}

function TimeField({ label, value, max, onChange }: { label: string; value: string; max: number; onChange(v: string): void }) {
  return (
    <input
      aria-label={label}
      data-reminder-field={label}
      value={value}
      inputMode="numeric"
      onChange={(e) => onChange(firstTwoDigits(e.target.value, max))}
      onBlur={() => onChange(two(Number(value || "0")))}
      className="h-8 w-10 rounded-lg border border-paper-deep bg-card text-center text-13"
    />
  );
}

export function ReminderDialog({ todoText, initial, initialRepeat, onCancel, onConfirm, onClear, bare = false, cardRef }: ReminderDialogProps) {
  const { t } = useTranslation();
  const [v, setV] = useState(() => startValues(initial));
  const [rule, setRule] = useState(() => initialRepeatRule(initialRepeat));
  const [customCount, setCustomCount] = useState(() => String(everyDays(initialRepeat) ?? 2));
  const [calendarOpen, setCalendarOpen] = useState(() => parseTime(initial) === null);
  const [repeatOpen, setRepeatOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  // In a narrow window (the reminder picker) the repeat menu is a sheet at the bottom.
  const sheet = useNarrowLayout();
  const repeatKeys = useMenuKeyboard<HTMLDivElement>(repeatOpen ? () => setRepeatOpen(false) : undefined);
  const today = localDateKey(new Date());
  const repeatButtonRef = useRef<HTMLButtonElement>(null);
  const [menuAt, setMenuAt] = useState({ top: 0, left: 0 });

  // The popup is placed in the window, not in the card: the card's scrolling body would
  // otherwise cut it off below its last line. 4 px below the button, its right edge at the
  // button's; above the button when the window ends before the popup does. It follows the
  // button when the card scrolls or the window changes size.
  useLayoutEffect(() => {
    if (!repeatOpen || sheet) return;
    const place = () => {
      const button = repeatButtonRef.current?.getBoundingClientRect();
      const menu = repeatKeys.ref.current;
      if (!button || !menu) return;
      const below = button.bottom + 4;
      const top = below + menu.offsetHeight <= window.innerHeight ? below : Math.max(0, button.top - 4 - menu.offsetHeight);
      setMenuAt({ top, left: Math.max(0, button.right - menu.offsetWidth) });
    };
    place();
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  }, [repeatOpen, sheet, repeatKeys.ref]);

  useEffect(() => {
    if (!repeatOpen) return;
    const down = (e: PointerEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) setRepeatOpen(false);
    };
    document.addEventListener("pointerdown", down, true);
    return () => document.removeEventListener("pointerdown", down, true);
  }, [repeatOpen]);

  const moveMonths = (n: number) =>
    setV((s) => {
      const first = localDate(s.y, s.m - 1 + n, 1);
      return { ...s, y: first.getFullYear(), m: first.getMonth() + 1 };
    });
  const chooseDate = (date: Date) => setV((s) => ({ ...s, y: date.getFullYear(), m: date.getMonth() + 1, d: date.getDate() }));
  const shortcuts: [string, string, Parameters<typeof dateAfterOffset>[1]][] = [
    ["today", t("reminder.today", { defaultValue: "今天" }), {}],
    ["tomorrow", t("reminder.tomorrow", { defaultValue: "明天" }), { days: 1 }],
    ["week", t("reminder.inWeek", { defaultValue: "一周后" }), { days: 7 }],
    ["month", t("reminder.inMonth", { defaultValue: "一月后" }), { months: 1 }],
    ["year", t("reminder.inYear", { defaultValue: "一年后" }), { years: 1 }],
  ];
  const confirm = () => onConfirm(reminderTime(v.y, v.m, v.d, Number(v.hh || 0), Number(v.mm || 0), Number(v.ss || 0), initial), rule);
  const translate = (key: string, text: string, values?: Record<string, unknown>) => t(key, { ...values, defaultValue: text });

  const card = (
    <div
      ref={cardRef}
      data-reminder-dialog=""
      onMouseDown={(e) => e.stopPropagation()}
      className={`${bare ? "m-3" : "max-h-[90vh] w-[340px] overflow-y-auto"} rounded-2xl bg-cloud p-4 shadow-xl`}
    >
      <div className="text-13 font-medium text-ink">{t("reminder.title", { defaultValue: "设置提醒时间" })}</div>
      <div className="mt-0.5 truncate text-12 text-ink-soft">{todoText}</div>
      <div className="mt-3 text-12 text-ink-soft">{t("reminder.time", { defaultValue: "提醒时间" })}</div>
      <div className="mt-1 flex items-center gap-1.5">
        <button
          type="button"
          data-reminder-date=""
          onClick={() => setCalendarOpen((o) => !o)}
          className={`h-8 rounded-lg border px-2 text-13 ${calendarOpen ? "border-bamboo text-bamboo" : "border-paper-deep text-ink"}`}
        >
          {`${String(v.y).padStart(4, "0")}/${two(v.m)}/${two(v.d)}`}
        </button>
        <TimeField label={t("reminder.hour", { defaultValue: "时" })} value={v.hh} max={23} onChange={(hh) => setV((s) => ({ ...s, hh }))} />:
        <TimeField label={t("reminder.minute", { defaultValue: "分" })} value={v.mm} max={59} onChange={(mm) => setV((s) => ({ ...s, mm }))} />:
        <TimeField label={t("reminder.second", { defaultValue: "秒" })} value={v.ss} max={59} onChange={(ss) => setV((s) => ({ ...s, ss }))} />
      </div>
      {calendarOpen && (
        <div data-reminder-calendar="" className="mt-2 rounded-xl border border-paper-deep p-2">
          <div className="flex items-center justify-between text-12">
            <button type="button" title={t("reminder.prevYear", { defaultValue: "上一年" })} onClick={() => moveMonths(-12)}>«</button>
            <button type="button" title={t("reminder.prevMonth", { defaultValue: "上个月" })} onClick={() => moveMonths(-1)}>‹</button>
            <span data-reminder-month="">{t("reminder.monthTitle", { year: v.y, month: v.m, defaultValue: "{{year}}年{{month}}月" })}</span>
            <button type="button" title={t("reminder.nextMonth", { defaultValue: "下个月" })} onClick={() => moveMonths(1)}>›</button>
            <button type="button" title={t("reminder.nextYear", { defaultValue: "下一年" })} onClick={() => moveMonths(12)}>»</button>
          </div>
          <div className="mt-1 grid grid-cols-7 text-center text-11 text-ink-faint">
            {weekdayLetters(t).map(({ day, text }) => (
              <span key={day}>{text}</span>
            ))}
          </div>
          <div className="grid grid-cols-7 text-center text-12">
            {monthGridDays(v.y, v.m).map((date) => {
              const key = localDateKey(date);
              const chosen = date.getMonth() + 1 === v.m && date.getDate() === v.d && date.getFullYear() === v.y;
              return (
                <button
                  key={key}
                  type="button"
                  data-reminder-day={key}
                  onClick={() => chooseDate(date)}
                  className={`m-0.5 h-7 rounded-full ${chosen ? "bg-bamboo text-white" : key === today ? "ring-1 ring-bamboo" : ""} ${
                    date.getMonth() + 1 !== v.m ? "opacity-40" : ""
                  }`}
                >
                  {date.getDate()}
                </button>
              );
            })}
          </div>
          <div className="mt-1 flex flex-wrap gap-1">
            {shortcuts.map(([key, label, offset]) => (
              <button
                key={key}
                type="button"
                data-reminder-shortcut={key}
                onClick={() => chooseDate(dateAfterOffset(new Date(), offset))}
                className="rounded-md bg-paper-deep/60 px-1.5 py-0.5 text-11 text-ink-soft"
              >
                {label}
              </button>
            ))}
          </div>
        </div>
      )}
      <div className="relative mt-3 flex items-center justify-between" ref={menuRef}>
        <span className="text-12 text-ink-soft">{t("reminder.repeat", { defaultValue: "重复提醒" })}</span>
        <button
          type="button"
          ref={repeatButtonRef}
          data-reminder-repeat=""
          aria-haspopup="menu"
          aria-expanded={repeatOpen}
          onClick={() => setRepeatOpen((o) => !o)}
          className="h-8 rounded-lg border border-paper-deep px-2 text-12"
        >
          {repeatLabel(rule, translate) || translate("todo.repeat.none", "不重复")}
        </button>
        {repeatOpen && (
          <div
            ref={repeatKeys.ref}
            role="menu"
            aria-label={t("reminder.repeat", { defaultValue: "重复提醒" })}
            onKeyDown={repeatKeys.onKeyDown}
            data-reminder-repeat-menu={sheet ? "sheet" : "popup"}
            style={sheet ? undefined : menuAt}
            className={
              sheet
                ? "fixed inset-x-0 bottom-0 z-20 rounded-t-2xl border-t border-paper-deep bg-cloud py-2 shadow-xl"
                : "fixed z-10 w-44 rounded-xl border border-paper-deep bg-cloud py-1 shadow-lg"
            }
          >
            {repeatOptions.map((o) => (
              <button
                key={o.rule}
                type="button"
                role="menuitemradio"
                aria-checked={rule === o.rule}
                data-repeat-option={o.rule}
                onClick={() => {
                  setRule(o.rule);
                  setRepeatOpen(false);
                }}
                className="flex w-full justify-between px-3 py-1 text-left text-12 hover:bg-paper-deep/60"
              >
                {translate(o.key, o.text)}
                {rule === o.rule && <span aria-hidden="true">✓</span>}
              </button>
            ))}
            <div className="flex items-center gap-1 px-3 py-1 text-12">
              {t("reminder.every", { defaultValue: "每" })}
              <input
                data-repeat-custom=""
                value={customCount}
                onChange={(e) => setCustomCount(e.target.value.replace(/\D/g, "").slice(0, 3))}
                className="h-6 w-10 rounded border border-paper-deep text-center"
              />
              {sheet ? t("reminder.customDaysSheet", { defaultValue: "天重复" }) : t("reminder.customDays", { defaultValue: "天" })}
              <button type="button" onClick={() => setRepeatOpen(false)} className="ml-auto text-ink-soft">
                {t("common.cancel", { defaultValue: "取消" })}
              </button>
              <button
                type="button"
                data-repeat-custom-confirm=""
                onClick={() => {
                  const n = customDayCount(customCount);
                  setCustomCount(String(n));
                  setRule(`days:${n}`);
                  setRepeatOpen(false);
                }}
                className="text-bamboo"
              >
                {t("common.confirm", { defaultValue: "确定" })}
              </button>
            </div>
          </div>
        )}
      </div>
      <div className="mt-4 flex justify-end gap-2">
        {initial && onClear && (
          <button type="button" data-reminder-clear="" onClick={onClear} className="mr-auto rounded-lg border border-red-400 px-3 py-1 text-12 text-red-600">
            {t("reminder.clear", { defaultValue: "清除提醒" })}
          </button>
        )}
        <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1 text-12 text-ink-soft hover:bg-paper-deep/60">
          {t("common.cancel", { defaultValue: "取消" })}
        </button>
        <button type="button" data-reminder-confirm="" onClick={confirm} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white">
          {t("common.confirm", { defaultValue: "确定" })}
        </button>
      </div>
    </div>
  );
  if (bare) return card;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/20 backdrop-blur-[2px]" onMouseDown={onCancel}>
      {card}
    </div>
  );
}
