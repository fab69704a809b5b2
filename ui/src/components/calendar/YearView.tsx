// The year view of the calendar: twelve small month grids whose days show whether
// they hold todos; a click or Enter on a day opens its month.

import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { monthGridDays, yearCounts } from "../../lib/calendarLayout";
import { localDateKey, type TodoItem } from "../../lib/todoDates";
import { named } from "./named";
import { useGridFocus } from "./useGridFocus";
import { weekdayLetters } from "./weekdayLetters";

export interface YearViewProps {
  year: number;
  todos: readonly TodoItem[];
  today: string;
  selected: string;
  onYear(y: number): void;
  onDay(key: string): void;
}

const MONTHS = Array.from({ length: 12 }, (_, i) => i + 1);

export function YearView({ year, todos, today, selected, onYear, onDay }: YearViewProps) {
  const { t } = useTranslation();
  const counts = useMemo(() => yearCounts(todos, year), [todos, year]);
  // Every day of the year in order, so that the arrows cross from one month into the next.
  const keys = useMemo(() => MONTHS.flatMap((m) => monthGridDays(year, m).filter((d) => d.getMonth() + 1 === m).map(localDateKey)), [year]);
  const focus = useGridFocus<HTMLDivElement>(keys, selected, onDay);
  const letters = weekdayLetters(t);
  return (
    <div ref={focus.ref} data-calendar-year={year} className="p-3">
      <div className="mb-2 flex items-center justify-center gap-3 text-14">
        <button type="button" {...named(t("calendar.prevYear", { defaultValue: "上一年" }))} onClick={() => onYear(year - 1)}>‹</button>
        {year}
        <button type="button" {...named(t("calendar.nextYear", { defaultValue: "下一年" }))} onClick={() => onYear(year + 1)}>›</button>
      </div>
      <div className="grid grid-cols-2 gap-3">
        {MONTHS.map((m) => {
          const days = monthGridDays(year, m);
          const inMonth = (d: Date) => d.getMonth() + 1 === m;
          const withTodos = days.filter((d) => inMonth(d) && (counts.get(localDateKey(d)) ?? 0) > 0).length;
          const monthName = t("calendar.monthNumber", { month: m, defaultValue: "{{month}} 月" });
          const weeks = [0, 1, 2, 3, 4, 5].map((w) => days.slice(w * 7, w * 7 + 7)).filter((week) => week.some(inMonth));
          return (
            <div key={m} className="rounded-lg border border-paper-deep p-2">
              <div className="text-12">
                {monthName} {withTodos > 0 && <span className="text-ink-faint">{t("calendar.daysWithTodos", { days: withTodos, defaultValue: "{{days}} 天" })}</span>}
              </div>
              <div role="grid" aria-label={monthName} data-calendar-year-month={m} className="text-center text-[10px]">
                <div role="row" className="grid grid-cols-7">
                  {letters.map(({ day, text }) => (
                    <span key={day} role="columnheader" className="text-ink-faint">{text}</span>
                  ))}
                </div>
                {weeks.map((week) => (
                  <div key={localDateKey(week[0])} role="row" className="grid grid-cols-7">
                    {week.map((d) => {
                      const key = localDateKey(d);
                      if (!inMonth(d)) return <span key={key} aria-hidden="true" />;
                      const count = counts.get(key) ?? 0;
                      const title = count > 0 ? t("calendar.dayTodoCount", { date: key, todos: count, defaultValue: "{{date}}（有 {{todos}} 条待办）" }) : key;
                      return (
                        <span
                          key={key}
                          role="gridcell"
                          aria-label={title}
                          title={title}
                          data-calendar-year-day={key}
                          {...focus.cellProps(key)}
                          onClick={() => onDay(key)}
                          className={`cursor-pointer rounded ${count > 0 ? "bg-bamboo/15 text-bamboo" : ""} ${key === today ? "ring-1 ring-bamboo" : ""}`}
                        >
                          {d.getDate()}
                        </span>
                      );
                    })}
                  </div>
                ))}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
