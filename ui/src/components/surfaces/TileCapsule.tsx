// A tile folded into a capsule at the screen edge: its icon and the first two
// characters of its title. Resting the pointer on it widens it to the whole title;
// dragging moves it and lets the host dock it at the edge again; a click unfolds it.

import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { ownWindowLabel as label, resizeWindowCapsule, snapWindowCapsule } from "../../api/surfaces";
import { currentWindow, type PhysicalPosition } from "../../bridge/window";
import {
  CAPSULE_HOVER_DELAY_MS,
  CAPSULE_MIN_WIDTH,
  CAPSULE_SHORT_TITLE_DELAY_MS,
  capsuleShortTitle,
  capsuleWidth,
} from "../../lib/tileCard";

export const CAPSULE_DRAG_MIN_PX = 5;

export interface TileCapsuleProps {
  title: string;
  edge: "left" | "right";
  onExpand(): void;
  icon: ReactNode;
}

interface Drag {
  pointerId: number;
  startX: number;
  startY: number;
  lastX: number;
  lastY: number;
  /** The window's outer position at the press. */
  origin: PhysicalPosition | null;
  /** The host's pointer position at the press, when it can tell it. */
  pointer: PhysicalPosition | null;
  started: boolean;
  frame: number | null;
  /** The moves asked for so far, one after another. */
  moves: Promise<void>;
}

/** The host's pointer position, or null when it cannot tell it. */
const hostPointer = () => currentWindow.cursorPosition().catch(() => null);


export function TileCapsule({ title, edge, onExpand, icon }: TileCapsuleProps) {
  const [hovered, setHovered] = useState(false);
  const hoveredRef = useRef(false);
  const [full, setFull] = useState(false);
  const contentRef = useRef<HTMLDivElement>(null);
  const hoverTimer = useRef<number | null>(null);
  const shortTimer = useRef<number | null>(null);
  const measureFrame = useRef<number | null>(null);
  const drag = useRef<Drag | null>(null);
  const snapping = useRef(false);
  const swallowClick = useRef(false);

  const resizing = () => drag.current?.started === true || snapping.current;
  const resize = useCallback((width: number) => {
    if (resizing()) return;
    void label()
      .then((l) => resizeWindowCapsule(l, width))
      .catch(() => undefined);
  }, []);

  const cancelHoverDelay = () => {
    if (hoverTimer.current !== null) window.clearTimeout(hoverTimer.current);
    hoverTimer.current = null;
  };

  const narrow = useCallback(() => {
    resize(CAPSULE_MIN_WIDTH);
    if (shortTimer.current !== null) window.clearTimeout(shortTimer.current);
    shortTimer.current = window.setTimeout(() => {
      shortTimer.current = null;
      setFull(false);
    }, CAPSULE_SHORT_TITLE_DELAY_MS);
  }, [resize]);

  const endHover = useCallback(() => {
    cancelHoverDelay();
    if (!hoveredRef.current) return;
    hoveredRef.current = false;
    setHovered(false);
    narrow();
  }, [narrow]);

  const beginHover = () => {
    if (shortTimer.current !== null) window.clearTimeout(shortTimer.current);
    shortTimer.current = null;
    hoveredRef.current = true;
    setHovered(true);
    setFull(true);
    measureFrame.current = requestAnimationFrame(() => {
      measureFrame.current = null;
      const el = contentRef.current;
      if (el) resize(capsuleWidth(el.scrollWidth));
    });
  };

  // Narrow once when first shown; cancel every timer and frame when going away.
  useEffect(() => {
    narrow();
    return () => {
      cancelHoverDelay();
      if (shortTimer.current !== null) window.clearTimeout(shortTimer.current);
      if (measureFrame.current !== null) cancelAnimationFrame(measureFrame.current);
      const d = drag.current;
      if (d?.frame != null) cancelAnimationFrame(d.frame);
    };
  }, [narrow]);

  // The window follows the pointer from its place at the press. How far the pointer went
  // is asked of the host: the screen position that WebKitGTK gives pointer events lags
  // behind a window that moves under the pointer, so it would pull the capsule back and
  // forth. Only when the host cannot tell does the event's own offset move it.
  const follow = async (d: Drag, dx: number, dy: number) => {
    const origin = d.origin;
    if (!origin) return;
    const now = d.pointer ? await hostPointer() : null;
    if (now && d.pointer) {
      dx = now.x - d.pointer.x;
      dy = now.y - d.pointer.y;
    }
    await currentWindow.setPosition({ x: Math.round(origin.x + dx), y: Math.round(origin.y + dy) }).catch(() => undefined);
  };

  const applyMove = (d: Drag) => {
    d.frame = null;
    if (!d.origin) return;
    const ratio = window.devicePixelRatio || 1;
    const dx = (d.lastX - d.startX) * ratio;
    const dy = (d.lastY - d.startY) * ratio;
    // The window has not moved before the drag starts: the event's offset is exact until then.
    if (!d.started && Math.hypot(dx, dy) < CAPSULE_DRAG_MIN_PX) return;
    d.started = true;
    swallowClick.current = true;
    d.moves = d.moves.then(() => follow(d, dx, dy));
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    cancelHoverDelay();
    const d: Drag = {
      pointerId: e.pointerId,
      startX: e.screenX,
      startY: e.screenY,
      lastX: e.screenX,
      lastY: e.screenY,
      origin: null,
      pointer: null,
      started: false,
      frame: null,
      moves: Promise.resolve(),
    };
    drag.current = d;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    void Promise.all([currentWindow.outerPosition(), hostPointer()]).then(
      ([origin, pointer]) => {
        // Where the host's pointer was at the press: what it says now, less the way the
        // events went since (exact while the window has not moved yet).
        const ratio = window.devicePixelRatio || 1;
        d.pointer = pointer && { x: pointer.x - (d.lastX - d.startX) * ratio, y: pointer.y - (d.lastY - d.startY) * ratio };
        d.origin = origin;
      },
      () => undefined,
    );
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    d.lastX = e.screenX;
    d.lastY = e.screenY;
    if (d.origin && d.frame === null) d.frame = requestAnimationFrame(() => applyMove(d));
  };

  const onPointerEnd = (e: ReactPointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    if (d.frame !== null) {
      cancelAnimationFrame(d.frame);
      applyMove(d);
    }
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    drag.current = null;
    if (!d.started) return;
    // The snap docks the capsule 64 wide: the hover's end asks no width of its own, which
    // would take the capsule back to its old place at the edge before the snap.
    snapping.current = true;
    endHover();
    void d.moves
      .then(() => label())
      .then((l) => snapWindowCapsule(l))
      .catch(() => undefined)
      .finally(() => {
        snapping.current = false;
      });
  };

  const onClick = () => {
    if (swallowClick.current) {
      swallowClick.current = false;
      return;
    }
    onExpand();
  };

  return (
    <div className="zv-surface-enter h-full w-full bg-transparent">
      <div
        data-surface-mode="tile"
        className="app-surface-frame flex h-full w-full cursor-pointer items-center overflow-hidden border border-paper-deep bg-paper shadow-[0_1px_4px_var(--color-shadow)]"
        onPointerEnter={() => {
          cancelHoverDelay();
          hoverTimer.current = window.setTimeout(() => {
            hoverTimer.current = null;
            beginHover();
          }, CAPSULE_HOVER_DELAY_MS);
        }}
        onPointerLeave={endHover}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
        onClick={onClick}
      >
        <div
          ref={contentRef}
          data-tile-capsule-content="true"
          data-tile-capsule-hovered={hovered ? "true" : "false"}
          data-tile-capsule-edge={edge}
          className="flex shrink-0 items-center justify-start gap-[6px] px-1 text-11 whitespace-nowrap text-ink"
        >
          <span className="flex shrink-0 items-center text-ink-soft">{icon}</span>
          <span data-tile-capsule-title="">{full ? title : capsuleShortTitle(title)}</span>
        </div>
      </div>
    </div>
  );
}
