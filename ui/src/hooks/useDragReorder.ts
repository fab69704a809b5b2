// Turns a pointer press on an item into a drag that reorders the items, on top of
// the reorder engine. A mouse or pen press starts tracking at once; a touch press
// waits for the long-press arm event. The drag begins after 5 px of movement; a
// release commits, a system cancel does not.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { DRAG_ARM_EVENT, DRAG_DISARM_EVENT } from "../lib/domEvents";
import { beginReorderDrag, type ReorderDrag, type ReorderLayout, type ReorderTarget } from "../lib/reorder";

export const DRAG_THRESHOLD_PX = 5;

export interface DragReorderOptions extends ReorderLayout {
  container: () => HTMLElement | null;
  scrollContainer?: () => HTMLElement | null;
  onDragStart?: (id: string) => void;
  onDragEnd?: () => void;
  onCommit?: (id: string, target: ReorderTarget) => void;
  /** Whether a press moved this far (pointer minus start) becomes a drag; by default 5 px in x or in y. */
  startsDrag?: (dx: number, dy: number) => boolean;
}

const pastThreshold = (dx: number, dy: number) => Math.abs(dx) >= DRAG_THRESHOLD_PX || Math.abs(dy) >= DRAG_THRESHOLD_PX;

interface Press {
  id: string;
  x: number;
  y: number;
  moved: boolean;
}

let lastDragMoveAt = 0;

/** The time of the last drag movement of any reorder hook (performance.now() clock). */
export function lastReorderDragMoveAt(): number {
  return lastDragMoveAt;
}

export function useDragReorder(options: DragReorderOptions) {
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const press = useRef<Press | null>(null);
  const waitingTouch = useRef<{ id: string; x: number; y: number } | null>(null);
  const target = useRef<ReorderTarget | undefined>(undefined);
  const drag = useRef<ReorderDrag | undefined>(undefined);
  const swallowClick = useRef(false);
  const [tracking, setTracking] = useState(false);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const savedUserSelect = useRef<string | null>(null);

  const restoreSelection = () => {
    if (savedUserSelect.current !== null) {
      document.body.style.userSelect = savedUserSelect.current;
      savedUserSelect.current = null;
    }
  };

  const finish = useCallback((commit: boolean) => {
    const ended = press.current;
    press.current = null;
    const finalTarget = target.current;
    target.current = undefined;
    drag.current?.destroy();
    drag.current = undefined;
    restoreSelection();
    setTracking(false);
    setDraggingId(null);
    optionsRef.current.onDragEnd?.();
    if (ended?.moved) lastDragMoveAt = performance.now();
    if (commit && ended?.moved && finalTarget) {
      swallowClick.current = true;
      optionsRef.current.onCommit?.(ended.id, finalTarget);
    }
  }, []);

  const start = useCallback((event: ReactPointerEvent | PointerEvent, id: string) => {
    if (event.button !== 0 || press.current || waitingTouch.current) return;
    swallowClick.current = false;
    if (event.pointerType === "touch") {
      waitingTouch.current = { id, x: event.clientX, y: event.clientY };
      return;
    }
    press.current = { id, x: event.clientX, y: event.clientY, moved: false };
    target.current = undefined;
    setTracking(true);
  }, []);

  useEffect(() => {
    const onArm = () => {
      const waiting = waitingTouch.current;
      if (!waiting) return;
      waitingTouch.current = null;
      press.current = { ...waiting, moved: false };
      target.current = undefined;
      setTracking(true);
    };
    const onDisarm = () => {
      waitingTouch.current = null;
    };
    document.addEventListener(DRAG_ARM_EVENT, onArm);
    document.addEventListener(DRAG_DISARM_EVENT, onDisarm);
    return () => {
      document.removeEventListener(DRAG_ARM_EVENT, onArm);
      document.removeEventListener(DRAG_DISARM_EVENT, onDisarm);
    };
  }, []);

  useEffect(() => {
    if (!tracking) return;
    const onMove = (event: PointerEvent) => {
      const current = press.current;
      if (!current) return;
      if (!current.moved) {
        const o = optionsRef.current;
        if (!(o.startsDrag ?? pastThreshold)(event.clientX - current.x, event.clientY - current.y)) return;
        current.moved = true;
        o.onDragStart?.(current.id);
        savedUserSelect.current = document.body.style.userSelect;
        document.body.style.userSelect = "none";
        setDraggingId(current.id);
        const container = o.container();
        drag.current = container
          ? beginReorderDrag({
              container,
              sourceId: current.id,
              pointerX: event.clientX,
              pointerY: event.clientY,
              itemSelector: o.itemSelector,
              idAttribute: o.idAttribute,
              groupOf: o.groupOf,
              blockOf: o.blockOf,
              cardOf: o.cardOf,
              flow: o.flow,
              scrollContainer: o.scrollContainer?.() ?? null,
            })
          : undefined;
      }
      if (drag.current) {
        lastDragMoveAt = performance.now();
        target.current = drag.current.update(event.clientX, event.clientY);
      }
    };
    const onUp = () => finish(true);
    const onCancel = () => finish(false);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
    };
  }, [tracking, finish]);

  useEffect(
    () => () => {
      drag.current?.destroy();
      drag.current = undefined;
      restoreSelection();
    },
    [],
  );

  const consumeClick = useCallback(() => {
    if (!swallowClick.current) return false;
    swallowClick.current = false;
    return true;
  }, []);

  return { start, draggingId, consumeClick };
}
