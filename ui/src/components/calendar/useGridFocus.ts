// The keyboard of a calendar grid: one day cell is in the tab order (the selected
// day, or the first when it is not shown), the arrows move the focus a day or a week,
// and Enter opens the focused day.

import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";

/** How far each arrow key moves the focus through the days. */
const ARROW_STEPS: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

/** `keys` are the focusable days in date order, a week being seven of them. */
export function useGridFocus<T extends HTMLElement>(keys: readonly string[], selected: string, onOpen: (key: string) => void) {
  const ref = useRef<T>(null);
  const [focusKey, setFocusKey] = useState(selected);
  useEffect(() => setFocusKey(selected), [selected]);
  const tabKey = keys.includes(focusKey) ? focusKey : keys.includes(selected) ? selected : keys[0];
  const onKeyDown = (key: string, e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter") {
      e.preventDefault();
      onOpen(key);
      return;
    }
    const step = ARROW_STEPS[e.key];
    if (step === undefined) return;
    e.preventDefault();
    const next = keys[keys.indexOf(key) + step];
    if (!next) return;
    setFocusKey(next);
    ref.current?.querySelector<HTMLElement>(`[data-calendar-cell="${next}"]`)?.focus();
  };
  /** The focus props of a day cell; the cell also carries `data-calendar-cell` with its key. */
  const cellProps = (key: string) => ({
    "data-calendar-cell": key,
    tabIndex: key === tabKey ? 0 : -1,
    onKeyDown: (e: KeyboardEvent) => onKeyDown(key, e),
    onFocus: (e: FocusEvent) => {
      if (e.target === e.currentTarget) setFocusKey(key);
    },
  });
  return { ref, tabKey, cellProps };
}
