// The calendar window: the calendar view in its window form, maximised, folded
// into a capsule or closed from its header.

import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { currentWindow } from "../bridge";
import { CalendarView } from "../components/calendar/CalendarView";
import { formatError } from "../lib/errors";
import { showToast } from "../lib/toast";
import { ViewFrame } from "./ViewFrame";

export function CalendarWindow() {
  const [maximized, setMaximized] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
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
  return (
    <ViewFrame view="calendar">
      {collapsed ? (
        <button type="button" data-calendar-capsule="" onClick={() => void capsule(false)} className="h-full w-full text-13 text-bamboo">
          日历
        </button>
      ) : (
        <CalendarView
          variant="window"
          isMaximized={maximized}
          onToggleMaximize={() => void currentWindow.toggleMaximize().then(refresh, () => undefined)}
          onCollapseCapsule={() => void capsule(true)}
          onClose={() => void currentWindow.close().catch(() => undefined)}
        />
      )}
    </ViewFrame>
  );
}
