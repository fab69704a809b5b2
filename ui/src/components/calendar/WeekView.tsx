// The two-week view of the calendar: fourteen day cells from a Monday, each with the
// first four of its todos; a click or Enter opens the day.

import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { dayBuckets, DEFAULT_TODO_COLOR, lightenColor } from "../../lib/calendarLayout";
import { parseDateKey, type TodoItem } from "../../lib/todoDates";
import { useGridFocus } from "./useGridFocus";

const SHOWN = 4;

export interface WeekViewProps {
  keys: string[];
  todos: readonly TodoItem[];
  selected: string;
  today: string;
  onOpen(key: string): void;
}

export function WeekView({ keys, todos, selected, today, onOpen }: WeekViewProps) {
  const { t } = useTranslation();
  const buckets = useMemo(() => dayBuckets(todos, keys[0], keys[keys.length - 1]), [todos, keys]);
  const focus = useGridFocus<HTMLDivElement>(keys, selected, onOpen);
  const dotted = (key: string) => key.replaceAll("-", ".");
  return (
    <div
      ref={focus.ref}
      role="grid"
      aria-label={`${dotted(keys[0])} – ${dotted(keys[keys.length - 1])}`}
      data-calendar-weeks=""
      className="grid flex-1 grid-cols-7 grid-rows-2"
    >
      {[0, 1].map((week) => (
        <div key={week} role="row" className="contents">
          {keys.slice(week * 7, week * 7 + 7).map((key) => {
            const d = parseDateKey(key);
            const entries = buckets.get(key) ?? [];
            const month = t("calendar.monthNumber", { month: d.getMonth() + 1, defaultValue: "{{month}} 月" });
            return (
              <div
                key={key}
                role="gridcell"
                aria-selected={key === selected}
                aria-label={[`${d.getDate()} ${month}`, ...entries.map((todo) => todo.text)].join(", ")}
                data-calendar-day={key}
                {...focus.cellProps(key)}
                onClick={() => onOpen(key)}
                className={`min-h-[132px] border-r border-b border-paper-deep p-1 ${key === selected ? "bg-bamboo-glow" : key === today ? "bg-bamboo-mist" : ""}`}
              >
                <div className="text-13">
                  {d.getDate()} <span className="text-11 text-ink-faint">{month}</span>
                </div>
                {entries.slice(0, SHOWN).map((todo, i) => (
                  <div
                    key={`${todo.id}-${i}`}
                    className={`mt-0.5 truncate rounded px-1 text-[10px] text-white ${todo.done ? "opacity-70" : ""}`}
                    style={{ background: todo.done ? lightenColor(todo.color || DEFAULT_TODO_COLOR, 0.72) : todo.color || DEFAULT_TODO_COLOR }}
                  >
                    {todo.text}
                  </div>
                ))}
                {entries.length > SHOWN && <div className="text-[10px] text-ink-faint">+{entries.length - SHOWN}</div>}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}
