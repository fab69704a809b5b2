// A todo's bar in a day cell of the month grid: a segment of a range (rounded at its
// ends, the title on the segment that shows it) or a subtask's dotted line. A click
// flips it done once no second click made it a double click, which opens the editor,
// as Enter does; the context menu is the day's, with the todo.

import { memo, useEffect, useRef, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import { DEFAULT_TODO_COLOR, lightenColor, segmentMargins, type PlacedTask } from "../../lib/calendarLayout";
import { todoEndDate, todoStartDate, type TodoItem } from "../../lib/todoDates";

export const ROW_PX = 15;
export const ROW_GAP_PX = 3;
// A click on a bar flips it done only once no second click made it a double click.
const DOUBLE_CLICK_MS = 400;

/** One waiting single click for the whole grid: a click on any bar cancels the one before. */
export function useSingleClick() {
  const pending = useRef<number | undefined>(undefined);
  const cancel = () => window.clearTimeout(pending.current);
  useEffect(() => cancel, []);
  return {
    cancel,
    later(run: () => void) {
      pending.current = window.setTimeout(run, DOUBLE_CLICK_MS);
    },
  };
}

export interface MonthBarProps {
  placed: PlacedTask;
  dayKey: string;
  /** The stored todo (the bar may be a repeating todo's occurrence). */
  stored: TodoItem;
  /** The subtasks' texts, shown in a range bar's tooltip. */
  subtasks: readonly string[];
  tabbable: boolean;
  dragging: boolean;
  click: ReturnType<typeof useSingleClick>;
  recentGesture(): boolean;
  onPress(todo: TodoItem, key: string, e: PointerEvent): void;
  onToggleDone(todo: TodoItem): void;
  onEdit(todo: TodoItem, key: string): void;
  onMenu(key: string, x: number, y: number, todo: TodoItem): void;
}

/** Redrawn only when one of its props changes: the grid hands it handlers that stay the same. */
export const MonthBar = memo(function MonthBar({ placed, dayKey: key, stored, subtasks, tabbable, dragging, click, recentGesture, ...on }: MonthBarProps) {
  const { todo } = placed;
  const top = (placed.gridRow - 1) * (ROW_PX + ROW_GAP_PX);
  const colour = todo.color || DEFAULT_TODO_COLOR;
  const common = {
    "data-calendar-bar": todo.id,
    role: "button",
    "aria-label": todo.text,
    tabIndex: tabbable ? 0 : -1,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      e.stopPropagation();
      on.onEdit(stored, key);
    },
    onPointerDown: (e: PointerEvent) => on.onPress(todo, key, e),
    onClick: (e: MouseEvent) => {
      e.stopPropagation();
      click.cancel();
      if (e.detail > 1 || recentGesture()) return;
      click.later(() => on.onToggleDone(stored));
    },
    onDoubleClick: (e: MouseEvent) => {
      e.stopPropagation();
      click.cancel();
      on.onEdit(stored, key);
    },
    onContextMenu: (e: MouseEvent) => {
      e.preventDefault();
      e.stopPropagation();
      on.onMenu(key, e.clientX, e.clientY, stored);
    },
  };
  if (todo.parentId) {
    return (
      <div {...common} title={todo.text} className="absolute right-1 left-1 flex items-center gap-1 truncate text-[10px]" style={{ top, height: ROW_PX }}>
        <span className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: colour }} />
        <span className={`truncate ${todo.done ? "text-ink-faint line-through" : "text-ink-soft"}`}>{todo.text}</span>
      </div>
    );
  }
  const left = todoStartDate(todo)! < key;
  const right = todoEndDate(todo)! > key;
  const m = segmentMargins(left, right);
  return (
    <div
      {...common}
      title={[todo.text, ...subtasks].join("\n")}
      className={`absolute flex items-center overflow-hidden px-1 text-[10px] text-white ${left ? "" : "rounded-l"} ${right ? "" : "rounded-r"} ${
        placed.titleSide === "end" && left ? "justify-end" : ""
      } ${dragging ? "opacity-40" : todo.done ? "opacity-80" : ""}`}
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
});
