// The month view of the calendar: five weeks of day cells with their lunar labels,
// rest-day badges and the todo bars laid out in rows; presses on a day select a
// range, presses on a bar move the todo or flip it done.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { useTranslation } from "react-i18next";
import {
  DEFAULT_TODO_COLOR,
  isRestDay,
  layoutRangeRows,
  lightenColor,
  lunarDayLabel,
  monthGridDays,
  segmentMargins,
  type PlacedTask,
} from "../../lib/calendarLayout";
import { addDays, expandTodosInRange, localDateKey, parseDateKey, todoEndDate, todoStartDate, type TodoItem } from "../../lib/todoDates";
import { useGridFocus } from "./useGridFocus";

const ROW_PX = 15;
const ROW_GAP_PX = 3;
const HOLD_MS = 300;
const MOVE_PX = 8;
// A click on a bar flips it done only once no second click made it a double click.
const DOUBLE_CLICK_MS = 400;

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

type Press =
  | { kind: "day"; key: string; x: number; y: number; ranging: boolean; timer: number }
  | { kind: "bar"; todo: TodoItem; key: string; moved: boolean; x: number; y: number; over: string | null };

const dayAt = (x: number, y: number) => (document.elementFromPoint(x, y) as HTMLElement | null)?.closest<HTMLElement>("[data-calendar-day]")?.dataset.calendarDay ?? null;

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
  const press = useRef<Press | null>(null);
  const lastGesture = useRef(0);
  const [dragLabel, setDragLabel] = useState<{ todo: TodoItem; x: number; y: number; over: string | null } | null>(null);
  const [liveRange, setLiveRange] = useState<string[] | null>(null);
  const pendingClick = useRef<number | undefined>(undefined);
  const cancelPendingClick = () => window.clearTimeout(pendingClick.current);
  useEffect(() => cancelPendingClick, []);
  const focus = useGridFocus<HTMLDivElement>(keys, p.selected, p.onDayClick);
  const { tabKey } = focus;

  const rangeBetween = (a: string, b: string) => {
    const [from, to] = a <= b ? [a, b] : [b, a];
    return keys.filter((k) => k >= from && k <= to);
  };

  useEffect(() => {
    const move = (e: PointerEvent) => {
      const cur = press.current;
      if (!cur) return;
      if (cur.kind === "day") {
        if (!cur.ranging && Math.hypot(e.clientX - cur.x, e.clientY - cur.y) > MOVE_PX) cur.ranging = true;
        if (cur.ranging) {
          const over = dayAt(e.clientX, e.clientY);
          if (over) setLiveRange(rangeBetween(cur.key, over));
        }
      } else {
        cur.moved = true;
        cur.over = dayAt(e.clientX, e.clientY);
        setDragLabel({ todo: cur.todo, x: e.clientX, y: e.clientY, over: cur.over });
      }
    };
    const up = () => {
      const cur = press.current;
      press.current = null;
      if (!cur) return;
      if (cur.kind === "day") {
        window.clearTimeout(cur.timer);
        if (cur.ranging) {
          lastGesture.current = performance.now();
          setLiveRange((r) => {
            p.onRange(r ?? [cur.key], cur.key);
            return null;
          });
        }
        return;
      }
      setDragLabel(null);
      if (!cur.moved) return;
      lastGesture.current = performance.now();
      if (cur.over && cur.over !== cur.key) p.onMove(byId.get(cur.todo.id) ?? cur.todo, cur.over);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  });

  const pressDay = (key: string, e: ReactPointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("[data-calendar-bar]")) return;
    const timer = window.setTimeout(() => {
      const cur = press.current;
      if (cur?.kind === "day") {
        cur.ranging = true;
        setLiveRange([cur.key]);
      }
    }, HOLD_MS);
    press.current = { kind: "day", key, x: e.clientX, y: e.clientY, ranging: false, timer };
  };
  const pressBar = (todo: TodoItem, key: string, e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    press.current = { kind: "bar", todo, key, moved: false, x: e.clientX, y: e.clientY, over: null };
  };
  const recentGesture = () => performance.now() - lastGesture.current < 500;
  const range = liveRange ?? p.range;

  const bar = (placed: PlacedTask, key: string) => {
    const { todo } = placed;
    const top = (placed.gridRow - 1) * (ROW_PX + ROW_GAP_PX);
    const colour = todo.color || DEFAULT_TODO_COLOR;
    const common = {
      "data-calendar-bar": todo.id,
      role: "button",
      "aria-label": todo.text,
      tabIndex: key === tabKey ? 0 : -1,
      onKeyDown: (e: ReactKeyboardEvent) => {
        if (e.key !== "Enter") return;
        e.preventDefault();
        e.stopPropagation();
        p.onEdit(byId.get(todo.id) ?? todo, key);
      },
      onPointerDown: (e: ReactPointerEvent) => pressBar(todo, key, e),
      onClick: (e: React.MouseEvent) => {
        e.stopPropagation();
        cancelPendingClick();
        if (e.detail > 1 || recentGesture()) return;
        pendingClick.current = window.setTimeout(() => p.onToggleDone(byId.get(todo.id) ?? todo), DOUBLE_CLICK_MS);
      },
      onDoubleClick: (e: React.MouseEvent) => {
        e.stopPropagation();
        cancelPendingClick();
        p.onEdit(byId.get(todo.id) ?? todo, key);
      },
      onContextMenu: (e: React.MouseEvent) => {
        e.preventDefault();
        e.stopPropagation();
        p.onDayMenu(key, e.clientX, e.clientY, byId.get(todo.id) ?? todo);
      },
    };
    if (todo.parentId) {
      return (
        <div key={`${todo.id}-${placed.gridRow}`} {...common} title={todo.text} className="absolute right-1 left-1 flex items-center gap-1 truncate text-[10px]" style={{ top, height: ROW_PX }}>
          <span className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: colour }} />
          <span className={`truncate ${todo.done ? "text-ink-faint line-through" : "text-ink-soft"}`}>{todo.text}</span>
        </div>
      );
    }
    const parentStart = todoStartDate(todo)!;
    const parentEnd = todoEndDate(todo)!;
    const left = parentStart < key;
    const right = parentEnd > key;
    const m = segmentMargins(left, right);
    const subtasks = p.todos.filter((t) => t.parentId === todo.id).map((t) => `· ${t.text}`);
    return (
      <div
        key={`${todo.id}-${placed.gridRow}`}
        {...common}
        title={[todo.text, ...subtasks].join("\n")}
        className={`absolute flex items-center overflow-hidden px-1 text-[10px] text-white ${left ? "" : "rounded-l"} ${right ? "" : "rounded-r"} ${
          placed.titleSide === "end" && left ? "justify-end" : ""
        } ${dragLabel?.todo.id === todo.id ? "opacity-40" : todo.done ? "opacity-80" : ""}`}
        style={{
          top,
          height: ROW_PX,
          left: 4 + m.marginLeft,
          right: 4 + m.marginRight,
          background: todo.done ? lightenColor(colour, 0.72) : colour,
        }}
      >
        {todo.done && <span className="absolute inset-x-0 top-1/2 h-px bg-white" />}
        {placed.showTitle && <span className="truncate">{todo.text}</span>}
      </div>
    );
  };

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
            const label = lunarDayLabel(date);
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
                onPointerDown={(e) => pressDay(key, e)}
                onClick={() => {
                  if (!recentGesture()) p.onDayClick(key);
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
