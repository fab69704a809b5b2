// What the calendar shows: the view (two weeks, month or year, kept in local
// storage), the month, the two weeks from their Monday, the year, the selected day
// and a selected range, with the steps between periods, which slide.

import { useState } from "react";
import { readString, STORAGE_KEYS, writeString } from "../../lib/storage";
import { addDays, localDate, localDateKey, parseDateKey } from "../../lib/todoDates";
import { usePeriodSlide } from "./usePeriodSlide";
import type { ViewMode } from "./ViewModeMenu";

const readViewMode = (): ViewMode => {
  const v = readString(STORAGE_KEYS.calendarViewMode);
  return v === "week" || v === "year" ? v : "month";
};
const mondayOf = (key: string) => {
  const d = parseDateKey(key);
  return localDateKey(addDays(d, -((d.getDay() + 6) % 7)));
};

export function useCalendarPeriod(today: string) {
  const [mode, setModeState] = useState<ViewMode>(readViewMode);
  const [shown, setShown] = useState(() => ({ y: parseDateKey(today).getFullYear(), m: parseDateKey(today).getMonth() + 1 }));
  const [selected, setSelected] = useState(today);
  const [weekStart, setWeekStart] = useState(() => mondayOf(today));
  const [year, setYear] = useState(shown.y);
  const [range, setRange] = useState<string[]>([]);
  const period = usePeriodSlide();

  const setMode = (m: ViewMode) => {
    setModeState(m);
    writeString(STORAGE_KEYS.calendarViewMode, m);
    if (m === "week") setWeekStart(mondayOf(selected));
    if (m === "year") setYear(parseDateKey(selected).getFullYear());
  };
  const showMonth = (y: number, m: number, select?: string) => {
    setShown({ y, m });
    setRange([]);
    if (select) setSelected(select);
  };
  const stepMonths = (n: number) =>
    period.slide(n > 0 ? 1 : -1, () => {
      const first = localDate(shown.y, shown.m - 1 + n, 1);
      const day = Math.min(parseDateKey(selected).getDate(), localDate(first.getFullYear(), first.getMonth() + 1, 0).getDate());
      showMonth(first.getFullYear(), first.getMonth() + 1, localDateKey(localDate(first.getFullYear(), first.getMonth(), day)));
    });
  const stepWeeks = (n: number) =>
    period.slide(n > 0 ? 1 : -1, () => {
      setWeekStart((w) => localDateKey(addDays(parseDateKey(w), 14 * n)));
      setSelected((s) => localDateKey(addDays(parseDateKey(s), 14 * n)));
    });
  const stepYear = (to: number) => period.slide(to > year ? 1 : -1, () => setYear(to));
  // "今": today's month, two weeks and year, sliding toward them when the shown period is another.
  const goToday = () => {
    const d = parseDateKey(today);
    const apply = () => {
      showMonth(d.getFullYear(), d.getMonth() + 1, today);
      setWeekStart(mondayOf(today));
      setYear(d.getFullYear());
    };
    const monday = mondayOf(today);
    const distance =
      mode === "year"
        ? d.getFullYear() - year
        : mode === "week"
          ? monday.localeCompare(weekStart)
          : d.getFullYear() * 12 + d.getMonth() + 1 - (shown.y * 12 + shown.m);
    if (distance === 0) apply();
    else period.slide(distance > 0 ? 1 : -1, apply);
  };
  // The month picker's jump: the chosen month with its 1st selected, in every view.
  const jumpTo = (y: number, m: number) => {
    if (y === shown.y && m === shown.m) {
      showMonth(y, m, localDateKey(localDate(y, m - 1, 1)));
      return;
    }
    period.slide(y * 12 + m > shown.y * 12 + shown.m ? 1 : -1, () => {
      const first = localDateKey(localDate(y, m - 1, 1));
      showMonth(y, m, first);
      setWeekStart(mondayOf(first));
      setYear(y);
    });
  };
  return {
    mode,
    setMode,
    shown,
    showMonth,
    selected,
    setSelected,
    weekStart,
    year,
    range,
    setRange,
    slideStyle: period.style,
    sliding: period.sliding,
    stepMonths,
    stepWeeks,
    stepYear,
    goToday,
    jumpTo,
  };
}

export type CalendarPeriod = ReturnType<typeof useCalendarPeriod>;
