// Today's date key that moves at local midnight: a window can stay open for days
// (the main window lives in the tray), so a view never keeps the day it opened on.

import { useEffect, useState } from "react";
import { msUntilNextDay, todayDateKey } from "../lib/todoDates";

/**
 * How often the day is looked at besides the midnight timer. Timers count only the
 * time the machine is awake, so after a suspend across midnight the timer fires hours
 * late; a clock set forward or a new time zone moves the day without any timer.
 */
const LOOK_AGAIN_MS = 15_000;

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
    const look = setInterval(() => setToday(todayDateKey()), LOOK_AGAIN_MS);
    document.addEventListener("visibilitychange", refresh);
    return () => {
      clearTimeout(timer);
      clearInterval(look);
      document.removeEventListener("visibilitychange", refresh);
    };
  }, []);
  return today;
}

/**
 * The local time zone the page reads dates in (its name and present offset), looked at
 * as often as the day. Local dates made before a change of zone name other days after
 * it, so a view that keeps such dates makes them again when this changes.
 */
export function useTimeZone(): string {
  const [zone, setZone] = useState(localZone);
  useEffect(() => {
    const look = () => setZone(localZone());
    const timer = setInterval(look, LOOK_AGAIN_MS);
    document.addEventListener("visibilitychange", look);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", look);
    };
  }, []);
  return zone;
}

function localZone(): string {
  return `${Intl.DateTimeFormat().resolvedOptions().timeZone}|${new Date().getTimezoneOffset()}`;
}
