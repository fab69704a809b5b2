// The calendar window: the calendar view in its window form, maximised, folded
// into a capsule, layered or closed from its header.

import { useEffect, useState, type MouseEvent } from "react";
import { invoke } from "../bridge";
import { currentWindow } from "../bridge";
import { CalendarView } from "../components/calendar/CalendarView";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileLayerMenu } from "../components/surfaces/TileLayerMenu";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { formatError } from "../lib/errors";
import { showToast } from "../lib/toast";
import { ViewFrame } from "./ViewFrame";

export function CalendarWindow() {
  const [maximized, setMaximized] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const dragIntent = useTileDragIntent(true);
  const refresh = () => void currentWindow.isMaximized().then(setMaximized, () => undefined);
  useEffect(refresh, []);
  const capsule = async (collapse: boolean) => {
    try {
      if (collapse && maximized) await currentWindow.toggleMaximize();
      const label = await currentWindow.label();
      await invoke<boolean>("set_window_capsule", { label, collapsed: collapse });
      setCollapsed(collapse);
      if (!collapse) refresh();
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };
  // The header moves the window; the grid keeps its own presses (range selection, moving bars).
  const onMouseDown = (e: MouseEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest("[data-calendar-header]") && !target.closest("button, input, textarea")) dragIntent.onMouseDown(e);
  };
  return (
    <ViewFrame view="calendar">
      {collapsed ? (
        <button type="button" data-calendar-capsule="" onClick={() => void capsule(false)} className="h-full w-full text-13 text-bamboo">
          日历
        </button>
      ) : (
        <div className="h-full" data-surface-mode="tile" onMouseDown={onMouseDown}>
          <CalendarView
            variant="window"
            isMaximized={maximized}
            onToggleMaximize={() => void currentWindow.toggleMaximize().then(refresh, () => undefined)}
            onCollapseCapsule={() => void capsule(true)}
            onClose={() => void currentWindow.close().catch(() => undefined)}
            layerMenu={<TileLayerMenu layerKey="calendar-window" sizeClassName="h-7 w-7 rounded-md" />}
          />
          <SurfaceResizeHandles disabled={maximized} />
        </div>
      )}
    </ViewFrame>
  );
}
