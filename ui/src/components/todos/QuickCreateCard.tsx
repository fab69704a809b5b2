// The quick-create card at the top of the todo list: a two-line field (Enter
// submits and keeps the card open, Shift+Enter breaks the line), the reminder button
// with the chosen time, and "完成", which submits and closes. Escape closes it.

import { useEffect, useState, type Ref } from "react";
import { useTranslation } from "react-i18next";
import { isComposingKey, isEnterKey } from "../../lib/input";
import { parseTime } from "../../lib/todoDates";
import { shortTime } from "../../lib/todoRows";
import type { CardReminder } from "./useQuickCreate";

/** The longest delay a timer takes (about 24.8 days); a time further off is looked at again then. */
const MAX_TIMER_MS = 2_147_483_647;

export interface QuickCreateCardProps {
  cardRef: Ref<HTMLDivElement>;
  text: string;
  reminder: CardReminder;
  onText(text: string): void;
  onSubmit(close: boolean): void;
  onReminder(): void;
  onEscape(): void;
}

export function QuickCreateCard({ cardRef, text, reminder, onText, onSubmit, onReminder, onEscape }: QuickCreateCardProps) {
  const { t } = useTranslation();
  const due = reminder ? Date.parse(reminder.time) : NaN;
  // Drawn again when the chosen time passes, so it turns red while the card stays open.
  const [, redraw] = useState(0);
  useEffect(() => {
    const wait = due - Date.now();
    if (!(wait >= 0)) return;
    const timer = window.setTimeout(() => redraw((n) => n + 1), Math.min(wait + 1, MAX_TIMER_MS));
    return () => window.clearTimeout(timer);
  });
  const reminderColour = reminder ? (due <= Date.now() ? "text-red-600" : "text-bamboo") : "text-ink-faint";
  return (
    <div
      ref={cardRef}
      data-todo-create=""
      onKeyDown={(e) => {
        if (e.key !== "Escape" || isComposingKey(e.nativeEvent)) return;
        e.preventDefault();
        e.stopPropagation();
        onEscape();
      }}
      className="mb-2 rounded-xl border border-bamboo/40 bg-card p-2 shadow-sm"
    >
      <textarea
        autoFocus
        data-todo-create-input=""
        value={text}
        placeholder={t("todo.newPlaceholder", { defaultValue: "新待办" })}
        onChange={(e) => onText(e.target.value)}
        onKeyDown={(e) => {
          if (isEnterKey(e.nativeEvent) && !e.shiftKey) {
            e.preventDefault();
            onSubmit(false);
          }
        }}
        className="h-[72px] w-full resize-none rounded-lg bg-transparent text-13 outline-none"
      />
      <div className="flex items-center justify-between">
        <button type="button" data-todo-create-reminder="" onClick={onReminder} className={`text-12 ${reminderColour}`}>
          {reminder ? shortTime(parseTime(reminder.time)!) : t("todo.menu.remind", { defaultValue: "设置提醒" })}
        </button>
        <button type="button" data-todo-create-done="" onClick={() => onSubmit(true)} className="rounded-lg bg-bamboo px-2 py-0.5 text-12 text-white">
          {t("todo.createDone", { defaultValue: "完成" })}
        </button>
      </div>
    </div>
  );
}
