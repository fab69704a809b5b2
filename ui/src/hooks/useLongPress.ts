// A press held on an item: after 480 ms with a mouse or pen (320 ms for touch) it
// calls back with the item's id, and the click that ends that press is swallowed.
// Releasing, leaving the item or cancelling the pointer before then cancels it.
// The time held is read off the events' own time stamps: a release that comes
// after the long-press time fires the press even when a busy page has not run
// its timer yet.

import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";

export const LONG_PRESS_MOUSE_MS = 480;
export const LONG_PRESS_TOUCH_MS = 320;

export const longPressDelay = (pointerType: string) => (pointerType === "touch" ? LONG_PRESS_TOUCH_MS : LONG_PRESS_MOUSE_MS);

/** Whether a press begun at `downStamp` and ended at `upStamp` (events' time stamps) was held long. */
export const heldLong = (downStamp: number, upStamp: number, pointerType: string) =>
  upStamp - downStamp >= longPressDelay(pointerType);

export function useLongPress(onLongPress: (id: string) => void) {
  const callback = useRef(onLongPress);
  callback.current = onLongPress;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pending = useRef<{ id: string; at: number; pointerType: string } | null>(null);
  const fired = useRef<string | null>(null);
  const swallow = useRef(false);

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    pending.current = null;
  }, []);

  const fire = useCallback((id: string) => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    pending.current = null;
    fired.current = id;
    swallow.current = true;
    callback.current(id);
  }, []);

  useEffect(() => {
    // A new press anywhere ends the swallowing (the click that ended the long press
    // may have landed outside the item, and then never came).
    const pressed = () => {
      swallow.current = false;
    };
    const released = (event: PointerEvent) => {
      const press = pending.current;
      if (press && heldLong(press.at, event.timeStamp, press.pointerType)) fire(press.id);
      else cancel();
    };
    window.addEventListener("pointerdown", pressed, true);
    window.addEventListener("pointerup", released);
    window.addEventListener("pointercancel", cancel);
    return () => {
      window.removeEventListener("pointerdown", pressed, true);
      window.removeEventListener("pointerup", released);
      window.removeEventListener("pointercancel", cancel);
      cancel();
    };
  }, [cancel, fire]);

  const start = useCallback(
    (event: ReactPointerEvent, id: string) => {
      if (event.button !== 0) return;
      cancel();
      fired.current = null;
      swallow.current = false;
      pending.current = { id, at: event.timeStamp, pointerType: event.pointerType };
      timer.current = setTimeout(() => fire(id), longPressDelay(event.pointerType));
      event.currentTarget.addEventListener("pointerleave", cancel, { once: true });
    },
    [cancel, fire],
  );

  /** True once when the click ends a press that fired. */
  const consumeClick = useCallback(() => {
    if (!swallow.current) return false;
    swallow.current = false;
    return true;
  }, []);

  /** Cancels a pending press; says whether the current press had already fired. */
  const interrupt = useCallback(() => {
    cancel();
    const had = fired.current !== null;
    fired.current = null;
    return had;
  }, [cancel]);

  return { start, consumeClick, interrupt };
}
