// Local-time texts of the main window: the list's two-line stamp, the editor's meta
// stamp and the recycle panel's deletion time.

const two = (n: number) => String(n).padStart(2, "0");

function parse(text: string): Date | null {
  if (!text) return null;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "MM-DD" and "HH:MM" in local time, or "--" and "--:--" when the text is no time. */
export function listStamp(text: string): { date: string; time: string } {
  const d = parse(text);
  if (!d) return { date: "--", time: "--:--" };
  return { date: `${two(d.getMonth() + 1)}-${two(d.getDate())}`, time: `${two(d.getHours())}:${two(d.getMinutes())}` };
}

/** "MM-DD HH:MM" in local time, or "--". */
export function metaStamp(text: string | undefined): string {
  const d = parse(text ?? "");
  if (!d) return "--";
  const s = listStamp(text as string);
  return `${s.date} ${s.time}`;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** "<today> HH:MM", "<yesterday> HH:MM" or "MM-DD HH:MM" (local time); "" for a text that is no time. */
export function deletionTimeText(text: string, now: Date, words: { today: string; yesterday: string }): string {
  const d = parse(text);
  if (!d) return "";
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  if (sameDay(d, now)) return `${words.today} ${time}`;
  // The calendar day before, not 24 hours back: a day can have 23 or 25 hours.
  if (sameDay(d, new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1))) return `${words.yesterday} ${time}`;
  return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${time}`;
}
