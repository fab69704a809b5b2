// The calendar window: the calendar view in its window form, maximised, folded
// into a capsule, layered or closed from its header.

import { useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../bridge";
import { CalendarView } from "../components/calendar/CalendarView";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileCapsule } from "../components/surfaces/TileCapsule";
import { TileLayerMenu } from "../components/surfaces/TileLayerMenu";
import { useCapsuleFold } from "../components/surfaces/useCapsuleFold";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { ViewFrame } from "./ViewFrame";

function CalendarIcon() {
  return (
    <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <rect x="4" y="5" width="16" height="15" rx="2.5" />
      <path d="M4 10h16M9 3v4M15 3v4" />
    </svg>
  );
}

export function CalendarWindow() {
  const { t } = useTranslation();
  const [maximized, setMaximized] = useState(false);
  const capsule = useCapsuleFold();
  const dragIntent = useTileDragIntent(true);
  const refresh = () => void currentWindow.isMaximized().then(setMaximized, () => undefined);
  useEffect(refresh, []);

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
      <div className="h-full" data-surface-mode="tile" onMouseDown={onMouseDown}>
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
