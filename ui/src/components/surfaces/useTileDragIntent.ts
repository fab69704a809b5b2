// The drag intent of a tile body: a left-button press that moves 5 px or more with
// the button held hands the move to the host, which moves the window from there.

import { useCallback, useEffect, useRef, type MouseEvent as ReactMouseEvent } from "react";
import { startWindowDragWithOffset } from "../../api/surfaces";

export const DRAG_INTENT_MIN_PX = 5;

export function useTileDragIntent(enabled: boolean) {
  const start = useRef<{ x: number; y: number } | null>(null);
  const detach = useRef<(() => void) | null>(null);

  const clear = useCallback(() => {
    start.current = null;
    detach.current?.();
    detach.current = null;
  }, []);

  useEffect(() => clear, [clear]);
  useEffect(() => {
    if (!enabled) clear();
  }, [enabled, clear]);

  const onMouseDown = useCallback(
    (event: ReactMouseEvent) => {
      if (!enabled || event.button !== 0 || event.detail > 1) return;
      clear();
      start.current = { x: event.screenX, y: event.screenY };
      const move = (e: MouseEvent) => {
        const from = start.current;
        if (!from) return;
        if ((e.buttons & 1) === 0) {
          clear();
          return;
        }
        const dx = e.screenX - from.x;
        const dy = e.screenY - from.y;
        if (Math.hypot(dx, dy) < DRAG_INTENT_MIN_PX) return;
        clear();
        void startWindowDragWithOffset(dx, dy).catch(() => undefined);
      };
      window.addEventListener("mousemove", move);
      window.addEventListener("mouseup", clear);
      detach.current = () => {
        window.removeEventListener("mousemove", move);
        window.removeEventListener("mouseup", clear);
      };
    },
    [enabled, clear],
  );

  return { onMouseDown, clear };
}
