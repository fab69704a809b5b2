// The pointer on the month grid: a press on a day held (or dragged) selects a range
// of days, a press on a bar dragged onto another day moves its todo there. The label
// that follows a dragged bar, and whether a gesture just ended (so that its click is
// not also a click on a day or bar).

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { TodoItem } from "../../lib/todoDates";

const HOLD_MS = 300;
const MOVE_PX = 8;

type Press =
  | { kind: "day"; key: string; x: number; y: number; ranging: boolean; timer: number }
  | { kind: "bar"; todo: TodoItem; key: string; moved: boolean; x: number; y: number; over: string | null };

const dayAt = (x: number, y: number) => (document.elementFromPoint(x, y) as HTMLElement | null)?.closest<HTMLElement>("[data-calendar-day]")?.dataset.calendarDay ?? null;

export interface MonthPressHandlers {
  onRange(keys: string[], pressed: string): void;
  onMove(todo: TodoItem, key: string): void;
}

/** `keys` are the grid's days in order; `byId` gives a todo's stored record. */
export function useMonthPress(keys: readonly string[], byId: ReadonlyMap<string, TodoItem>, p: MonthPressHandlers) {
  const press = useRef<Press | null>(null);
  const lastGesture = useRef(0);
  const [dragLabel, setDragLabel] = useState<{ todo: TodoItem; x: number; y: number; over: string | null } | null>(null);
  const [liveRange, setLiveRange] = useState<string[] | null>(null);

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
  return { dragLabel, liveRange, pressDay, pressBar, recentGesture };
}
