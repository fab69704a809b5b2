// Today's date key that moves at local midnight: a window can stay open for days
// (the main window lives in the tray), so a view never keeps the day it opened on.

import { useEffect, useState } from "react";
import { msUntilNextDay, todayDateKey } from "../lib/todoDates";

export function useToday(): string {
  const [today, setToday] = useState(todayDateKey);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const refresh = () => {
      clearTimeout(timer);
      setToday(todayDateKey());
      // A little past midnight, so a timer that fires early still lands on the new day.
      timer = setTimeout(refresh, msUntilNextDay(new Date()) + 500);
    };
    refresh();
    // A suspended machine fires the timer late, or not at all: look again when shown.
    document.addEventListener("visibilitychange", refresh);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", refresh);
    };
  }, []);
  return today;
}
