// A reminder a chosen duration from now, optionally repeating every such duration.

import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { isEnterKey } from "../../lib/input";
import { offsetSeconds, quickFieldValue, quickReminderRule, type QuickOffset } from "../../lib/reminders";
import { readQuickReminderOffset, writeQuickReminderOffset } from "../../lib/todoPrefs";

const two = (n: number) => String(n).padStart(2, "0");
const FIELDS = [
  ["hour", "时", 99],
  ["minute", "分", 59],
  ["second", "秒", 59],
] as const;

export function QuickReminderDialog({ todoText, onCancel, onConfirm }: { todoText: string; onCancel(): void; onConfirm(time: string, rule: string): void }) {
  const { t } = useTranslation();
  const [offset, setOffset] = useState<QuickOffset>(readQuickReminderOffset);
  const [texts, setTexts] = useState(() => ({ hour: two(offset.hour), minute: two(offset.minute), second: two(offset.second) }));
  const [repeat, setRepeat] = useState(false);
  const fresh = useRef<Record<string, boolean>>({});
  // A press that focuses a field selects its text; WebKit would put the caret at the release point instead.
  const focusingPress = useRef<string | null>(null);
  const hourRef = useRef<HTMLInputElement>(null);
  const disabled = offsetSeconds(offset) === 0;

  const confirm = () => {
    if (disabled) return;
    writeQuickReminderOffset(offset);
    onConfirm(new Date(Date.now() + offsetSeconds(offset) * 1000).toISOString(), quickReminderRule(repeat, offset));
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (isEnterKey(e.nativeEvent)) confirm();
    else if (e.key === "Escape") onCancel();
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/20" onMouseDown={onCancel}>
      <div data-quick-reminder="" className="w-[300px] rounded-2xl bg-cloud p-4 shadow-xl" onMouseDown={(e) => e.stopPropagation()}>
        <div className="text-13 font-medium text-ink">{t("reminder.quick", { defaultValue: "快捷提醒" })}</div>
        <div className="mt-0.5 truncate text-12 text-ink-soft">{todoText}</div>
        <div className="mt-3 flex items-center gap-1.5">
          {FIELDS.map(([key, fallback, max], i) => {
            const label = t(`reminder.${key}`, { defaultValue: fallback });
            return (
            <span key={key} className="flex items-center gap-1">
              {i > 0 && ":"}
              <input
                ref={key === "hour" ? hourRef : undefined}
                autoFocus={key === "hour"}
                aria-label={label}
                data-quick-field={key}
                value={texts[key]}
                onMouseDown={(e) => {
                  focusingPress.current = document.activeElement === e.currentTarget ? null : key;
                }}
                onMouseUp={(e) => {
                  if (focusingPress.current !== key) return;
                  focusingPress.current = null;
                  e.preventDefault();
                  e.currentTarget.select();
                }}
                onFocus={(e) => {
                  fresh.current[key] = true;
                  e.target.select();
                }}
                onKeyDown={onKey}
                onChange={(e) => {
                  const value = quickFieldValue(e.target.value, max, fresh.current[key] ?? false, texts[key]);
                  fresh.current[key] = false;
                  setTexts((s) => ({ ...s, [key]: value }));
                  setOffset((o) => ({ ...o, [key]: Number(value || "0") }));
                }}
                onBlur={() => setTexts((s) => ({ ...s, [key]: two(Number(s[key] || "0")) }))}
                className="h-8 w-11 rounded-lg border border-paper-deep bg-card text-center text-13"
              />
              <span className="text-11 text-ink-faint">{label}</span>
            </span>
            );
          })}
        </div>
        <div className="mt-1 text-11 text-ink-faint">{t("reminder.quickHint", { defaultValue: "从现在起多久之后提醒" })}</div>
        <label className="mt-3 flex items-center gap-2 text-12 text-ink">
          <input type="checkbox" data-quick-repeat="" checked={repeat} onChange={(e) => setRepeat(e.target.checked)} />
          <span
            onClick={(e) => {
              // The label's own activation would move the focus to the box (WebKit), or skip the
              // toggle while the hours are selected (Chromium): do both steps here, in order.
              e.preventDefault();
              setRepeat((r) => !r);
              hourRef.current?.focus();
              hourRef.current?.select();
            }}
          >
            {t("reminder.repeat", { defaultValue: "重复提醒" })}
          </span>
        </label>
        <div className="mt-0.5 text-11 text-ink-faint">{t("reminder.quickRepeatHint", { defaultValue: "每次都按这个时长重新计时，直到取消提醒" })}</div>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1 text-12 text-ink-soft">
            {t("common.cancel", { defaultValue: "取消" })}
          </button>
          <button type="button" data-quick-confirm="" disabled={disabled} onClick={confirm} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white disabled:opacity-40">
            {t("common.confirm", { defaultValue: "确定" })}
          </button>
        </div>
      </div>
    </div>
  );
}
