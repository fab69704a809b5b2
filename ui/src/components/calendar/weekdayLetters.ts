// The one-character weekday headings of the small month grids (year view, date picker,
// reminder calendar), in the current language.

import type { TFunction } from "i18next";

const MONDAY_FIRST = [
  ["mon", "一"],
  ["tue", "二"],
  ["wed", "三"],
  ["thu", "四"],
  ["fri", "五"],
  ["sat", "六"],
  ["sun", "日"],
] as const;

/** The seven headings, Monday first, or Sunday first when `sundayFirst` is set. */
export function weekdayLetters(t: TFunction, sundayFirst = false): { day: string; text: string }[] {
  const order = sundayFirst ? [MONDAY_FIRST[6], ...MONDAY_FIRST.slice(0, 6)] : MONDAY_FIRST;
  return order.map(([day, text]) => ({ day, text: t(`calendar.weekdayShort.${day}`, { defaultValue: text }) }));
}
