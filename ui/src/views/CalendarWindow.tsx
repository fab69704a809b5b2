// The calendar window: the calendar view in its window form, maximised, folded
// into a capsule, layered or closed from its header.

import { useEffect, useRef, useState, type MouseEvent, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../bridge";
import { CalendarView } from "../components/calendar/CalendarView";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileCapsule } from "../components/surfaces/TileCapsule";
import { TileLayerMenu } from "../components/surfaces/TileLayerMenu";
import { useCapsuleFold } from "../components/surfaces/useCapsuleFold";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { grownWindowRect } from "../lib/windowFit";
import { ViewFrame } from "./ViewFrame";

function CalendarIcon() {
  return (
    <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <rect x="4" y="5" width="16" height="15" rx="2.5" />
      <path d="M4 10h16M9 3v4M15 3v4" />
    </svg>
  );
}

/** How many CSS pixels the calendar lacks: the header's controls on one row, and outside the year view the whole grid. */
function missingRoom(root: HTMLElement): { width: number; height: number } {
  const header = root.querySelector<HTMLElement>("[data-calendar-header]");
  const scroll = root.querySelector<HTMLElement>("[data-calendar-scroll]");
  const year = root.querySelector('[data-calendar-view="year"]') !== null;
  let width = 0;
  if (header) {
    // The controls' right edge plus the header's own end padding, past the header's right edge.
    const rights = [...header.children].map((child) => child.getBoundingClientRect().right);
    const end = Math.max(0, ...rights) + (parseFloat(getComputedStyle(header).paddingRight) || 0);
    width = Math.max(0, Math.ceil(end - header.getBoundingClientRect().right), header.scrollWidth - header.clientWidth);
  }
  return {
    width,
    height: scroll && !year ? Math.max(0, scroll.scrollHeight - scroll.clientHeight) : 0,
  };
}

/**
 * A calendar window opened smaller than its view (new tiles open at 260 by 260)
 * grows once it has laid out, within the screen's work area, until the header
 * and the month fit; a size the user picks afterwards is kept.
 */
function useGrowToFit(root: RefObject<HTMLElement | null>, enabled: boolean) {
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    let awaitingResize = false;
    let attempts = 0;
    const fit = async () => {
      const el = root.current;
      if (!el || cancelled || attempts >= 3) return;
      const missing = missingRoom(el);
      if (missing.width <= 0 && missing.height <= 0) return;
      attempts += 1;
      try {
        const [size, position, scale, monitor] = await Promise.all([
          currentWindow.innerSize(),
          currentWindow.outerPosition(),
          currentWindow.scaleFactor().catch(() => window.devicePixelRatio || 1),
          currentWindow.currentMonitor().catch(() => null),
        ]);
        const area = monitor ? { ...monitor.workArea.position, ...monitor.workArea.size } : null;
        const needed = { width: size.width + missing.width * scale, height: size.height + missing.height * scale };
        const rect = grownWindowRect({ ...position, ...size }, needed, area);
        if (!rect || cancelled) return;
        awaitingResize = true;
        await currentWindow.setSize({ width: rect.width, height: rect.height });
        if (rect.x !== position.x || rect.y !== position.y) await currentWindow.setPosition({ x: rect.x, y: rect.y });
      } catch {
        // The window keeps its size; the grid scrolls.
      }
    };
    // Measured again only after the resize this asked for, never after the user's own.
    const onResize = () => {
      if (!awaitingResize) return;
      awaitingResize = false;
      requestAnimationFrame(() => void fit());
    };
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => void fit());
    });
    window.addEventListener("resize", onResize);
    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", onResize);
    };
  }, [root, enabled]);
}

export function CalendarWindow() {
  const { t } = useTranslation();
  const [maximized, setMaximized] = useState(false);
  const capsule = useCapsuleFold();
  const dragIntent = useTileDragIntent(true);
  const [maximizedKnown, setMaximizedKnown] = useState(false);
  const refresh = () =>
    void currentWindow.isMaximized().then(
      (value) => {
        setMaximized(value);
        setMaximizedKnown(true);
      },
      () => setMaximizedKnown(true),
    );
  useEffect(refresh, []);
  const root = useRef<HTMLDivElement>(null);
  useGrowToFit(root, maximizedKnown && !maximized && !capsule.folded && !capsule.busy);

  const fold = async () => {
    if (maximized) await currentWindow.toggleMaximize().catch(() => undefined);
    await capsule.fold();
  };
  const unfold = async () => {
    if (await capsule.unfold()) refresh();
  };

  if (capsule.folded) {
    return (
      <div className="h-full w-full" data-view="calendar">
        <TileCapsule title={t("todo.calendar", { defaultValue: "日历" })} edge={capsule.edge} onExpand={() => void unfold()} icon={<CalendarIcon />} />
      </div>
    );
  }
  // The header moves the window; the grid keeps its own presses (range selection, moving bars).
  const onMouseDown = (e: MouseEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest("[data-calendar-header]") && !target.closest("button, input, textarea")) dragIntent.onMouseDown(e);
  };
  return (
    <ViewFrame view="calendar">
      <div ref={root} className="h-full" data-surface-mode="tile" onMouseDown={onMouseDown}>
        <CalendarView
          variant="window"
          isMaximized={maximized}
          onToggleMaximize={() => void currentWindow.toggleMaximize().then(refresh, () => undefined)}
          onCollapseCapsule={() => void fold()}
          onClose={() => void currentWindow.close().catch(() => undefined)}
          layerMenu={<TileLayerMenu layerKey="calendar-window" sizeClassName="h-7 w-7 rounded-md" />}
        />
      </div>
      <SurfaceResizeHandles disabled={capsule.busy || maximized} />
    </ViewFrame>
  );
}
