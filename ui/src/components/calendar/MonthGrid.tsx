// The month view of the calendar: five weeks of day cells with their lunar labels,
// rest-day badges and the todo bars laid out in rows; presses on a day select a
// range, presses on a bar move the todo or flip it done.

import { useMemo, useRef, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { DEFAULT_TODO_COLOR, isRestDay, layoutRangeRows, lunarDayLabel, monthGridDays, type PlacedTask } from "../../lib/calendarLayout";
import { addDays, expandTodosInRange, localDateKey, parseDateKey, type TodoItem } from "../../lib/todoDates";
import { MonthBar, ROW_GAP_PX, ROW_PX, useSingleClick } from "./MonthBar";
import { useGridFocus } from "./useGridFocus";
import { useMonthPress } from "./useMonthPress";

const NO_LINES: readonly string[] = [];

export interface MonthGridProps {
  year: number;
  month: number;
  todos: readonly TodoItem[];
  selected: string;
  today: string;
  range: readonly string[];
  searchDays: ReadonlySet<string>;
  onDayClick(key: string): void;
  onRange(keys: string[], pressed: string): void;
  onDayMenu(key: string, x: number, y: number, todo?: TodoItem): void;
  onToggleDone(todo: TodoItem): void;
  onMove(todo: TodoItem, key: string): void;
  onEdit(todo: TodoItem, key: string): void;
}

export function MonthGrid(p: MonthGridProps) {
  const { t: tr } = useTranslation();
  const grid = useMemo(() => monthGridDays(p.year, p.month), [p.year, p.month]);
  const keys42 = useMemo(() => grid.map(localDateKey), [grid]);
  const keys = useMemo(() => keys42.slice(0, 35), [keys42]);
  const layout = useMemo(
    () => layoutRangeRows(keys, expandTodosInRange(p.todos, keys42[0], keys42[41])),
    [keys, keys42, p.todos],
  );
  const byId = useMemo(() => new Map(p.todos.map((t) => [t.id, t])), [p.todos]);
  // The tooltip lines of each todo's subtasks, found once per list rather than once per bar.
  const subtaskLines = useMemo(() => {
    const lines = new Map<string, string[]>();
    for (const t of p.todos) {
      if (!t.parentId) continue;
      const list = lines.get(t.parentId);
      if (list) list.push(`· ${t.text}`);
      else lines.set(t.parentId, [`· ${t.text}`]);
    }
    return lines;
  }, [p.todos]);
  const labels = useMemo(() => grid.map(lunarDayLabel), [grid]);
  const click = useSingleClick();
  const gesture = useMonthPress(keys, byId, p);
  const { dragLabel } = gesture;
  const focus = useGridFocus<HTMLDivElement>(keys, p.selected, p.onDayClick);
  const { tabKey } = focus;
  // The bars' handlers, one set for the grid's life that calls the latest closures: a bar
  // then redraws only when what it shows changes, not on each frame of a slide or a drag.
  const barActions = { click, gesture, onToggleDone: p.onToggleDone, onEdit: p.onEdit, onMenu: p.onDayMenu };
  const barActionsRef = useRef(barActions);
  barActionsRef.current = barActions;
  const barHandlers = useMemo(() => {
    const a = () => barActionsRef.current;
    return {
      click: { cancel: () => a().click.cancel(), later: (run: () => void) => a().click.later(run) },
      recentGesture: () => a().gesture.recentGesture(),
      onPress: (todo: TodoItem, key: string, e: PointerEvent) => a().gesture.pressBar(todo, key, e),
      onToggleDone: (todo: TodoItem) => a().onToggleDone(todo),
      onEdit: (todo: TodoItem, key: string) => a().onEdit(todo, key),
      onMenu: (key: string, x: number, y: number, todo?: TodoItem) => a().onMenu(key, x, y, todo),
    };
  }, []);

  const range = gesture.liveRange ?? p.range;

  const bar = (placed: PlacedTask, key: string) => (
    <MonthBar
      key={`${placed.todo.id}-${placed.gridRow}`}
      placed={placed}
      dayKey={key}
      stored={byId.get(placed.todo.id) ?? placed.todo}
      subtasks={placed.todo.parentId ? NO_LINES : (subtaskLines.get(placed.todo.id) ?? NO_LINES)}
      tabbable={key === tabKey}
      dragging={dragLabel?.todo.id === placed.todo.id}
      {...barHandlers}
    />
  );

  return (
    <div
      ref={focus.ref}
      role="grid"
      aria-label={`${p.year}.${String(p.month).padStart(2, "0")}`}
      data-calendar-month={`${p.year}-${String(p.month).padStart(2, "0")}`}
      className="grid flex-1 grid-cols-7 grid-rows-5"
    >
      {[0, 1, 2, 3, 4].map((week) => (
        <div key={week} role="row" className="contents">
          {keys.slice(week * 7, week * 7 + 7).map((key, col) => {
            const i = week * 7 + col;
            const date = grid[i];
            const inMonth = date.getMonth() + 1 === p.month;
            const label = labels[i];
            const placed = layout.get(key) ?? [];
            const height = placed.length === 0 ? 0 : Math.max(...placed.map((t) => t.gridRow)) * (ROW_PX + ROW_GAP_PX);
            const bg = key === p.selected ? "bg-bamboo-glow" : key === p.today || range.includes(key) ? "bg-bamboo-mist" : "";
            return (
              <div
                key={key}
                data-calendar-day={key}
                role="gridcell"
                aria-selected={key === p.selected}
                {...focus.cellProps(key)}
                onPointerDown={(e) => gesture.pressDay(key, e)}
                onClick={() => {
                  if (!gesture.recentGesture()) p.onDayClick(key);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  p.onDayMenu(key, e.clientX, e.clientY);
                }}
                className={`relative min-h-[78px] border-r border-b border-paper-deep p-1 ${bg} ${inMonth ? "" : "opacity-50"} ${
                  p.searchDays.has(key) ? "shadow-[inset_0_0_0_2px_var(--color-bamboo)]" : ""
                } ${dragLabel?.over === key ? "ring-2 ring-bamboo ring-inset" : ""}`}
              >
                <div className="flex items-baseline gap-1">
                  <span className="text-13 text-ink">{date.getDate()}</span>
                  <span data-calendar-label="" className={`truncate text-[10px] ${label.tone === "festival" && inMonth ? "text-bamboo" : "text-ink-faint"}`}>
                    {label.label}
                  </span>
                </div>
                {inMonth && isRestDay(date.getFullYear(), date.getMonth() + 1, date.getDate()) && (
                  <span
                    data-calendar-rest=""
                    className="absolute top-0.5 right-0.5 flex aspect-square min-w-4 items-center justify-center rounded-full bg-[#2f9e6e] p-[4px] text-[10px] leading-none text-white"
                  >
                    {tr("calendar.restBadge", { defaultValue: "休" })}
                  </span>
                )}
                <div className="relative mt-0.5" style={{ height }}>
                  {placed.map((t) => bar(t, key))}
                </div>
              </div>
            );
          })}
        </div>
      ))}
      {dragLabel && (
        <div
          className="pointer-events-none fixed z-50 max-w-[160px] truncate rounded px-1.5 py-0.5 text-11 text-white opacity-85"
          style={{ left: dragLabel.x + 12, top: dragLabel.y + 12, background: dragLabel.todo.color || DEFAULT_TODO_COLOR }}
        >
          {dragLabel.todo.text}
        </div>
      )}
    </div>
  );
}

/** The keys of a two-week window from its Monday. */
export const twoWeekKeys = (monday: string) => Array.from({ length: 14 }, (_, i) => localDateKey(addDays(parseDateKey(monday), i)));
