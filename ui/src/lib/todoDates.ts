// Todo records as the host sends them, local date keys and the repeat rules:
// when a repeating todo recurs in the calendar and what the next instance after
// completing it looks like. Pure functions; the command calls live in api/todos.ts.

import { fillPlaceholders } from "./locale";

export interface TodoItem {
  id: string;
  text: string;
  done: boolean;
  pinned: boolean;
  parentId: string | null;
  completedAt: string | null;
  manualOrder: number;
  remindAt: string | null;
  remindFiredAt?: string;
  date: string | null;
  endDate: string | null;
  todayDismissed: boolean;
  color: string | null;
  remindRepeat: string;
  calendarEventId?: string;
  group: string;
  createdAt: string;
  updatedAt: string;
}

/** The keys of todos_update; every key is optional. */
export interface UpdateTodoRequest {
  text?: string;
  done?: boolean;
  pinned?: boolean;
  date?: string;
  endDate?: string;
  todayDismissed?: boolean;
  color?: string;
  remindAt?: string;
  remindFiredAt?: string;
  remindRepeat?: string;
  group?: string;
  calendarEventId?: string;
}

const two = (n: number) => String(n).padStart(2, "0");

/**
 * The local date-time of these parts (month 0..11), a part past its end rolling into
 * the next as with `new Date(...)`; unlike that constructor, the years 0 to 99 are
 * those years and not 1900 to 1999. A time that the clock skips when it is put forward
 * (02:30 of a night that goes from 02:00 to 03:00) gives the first instant after the
 * skip, when the clock shows 03:00.
 */
export function localDate(year: number, monthIndex: number, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0): Date {
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(year, monthIndex, day);
  date.setHours(hours, minutes, seconds, ms);
  const wanted = new Date(0);
  wanted.setUTCFullYear(year, monthIndex, day);
  wanted.setUTCHours(hours, minutes, seconds, ms);
  // The engine reads a skipped time with the offset from before the change, so it lands as far
  // past the change as the time lay after the skip's start: the clock then shows more than asked.
  const skipped = wallClock(date) - wanted.getTime();
  return skipped > 0 ? clockChangeBefore(date, skipped) : date;
}

/** The local wall-clock reading of an instant, as milliseconds of a UTC time value. */
function wallClock(date: Date): number {
  const wall = new Date(0);
  wall.setUTCFullYear(date.getFullYear(), date.getMonth(), date.getDate());
  wall.setUTCHours(date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds());
  return wall.getTime();
}

/** The first instant with the offset of `after`, which lies less than `span` ms after a change of offset. */
function clockChangeBefore(after: Date, span: number): Date {
  const offset = after.getTimezoneOffset();
  let lo = after.getTime() - span;
  let hi = after.getTime();
  while (hi - lo > 1) {
    const mid = Math.floor((lo + hi) / 2);
    if (new Date(mid).getTimezoneOffset() === offset) hi = mid;
    else lo = mid;
  }
  return new Date(hi);
}

/** Whether the clock was put forward at this very instant (it is the first one after a skipped time). */
const followsSkippedTime = (date: Date) => new Date(date.getTime() - 1).getTimezoneOffset() > date.getTimezoneOffset();

/** YYYY-MM-DD of a local date-time. */
export function localDateKey(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

export const todayDateKey = (now: Date = new Date()) => localDateKey(now);

/** Milliseconds from `now` to the next local midnight (a day of 23 or 25 hours included). */
export const msUntilNextDay = (now: Date) => localDate(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime() - now.getTime();

/** Local midnight of a key; a missing month or day counts as 1. */
export function parseDateKey(key: string): Date {
  const [y, m, d] = key.split("-").map((part) => Number.parseInt(part, 10));
  return localDate(Number.isFinite(y) ? y : 1970, Number.isFinite(m) ? m - 1 : 0, Number.isFinite(d) ? d : 1);
}

/** A host or interface time text as a Date, or null when it does not read as a time. */
export function parseTime(text: string | null | undefined): Date | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  const d = new Date(text.trim());
  return Number.isNaN(d.getTime()) ? null : d;
}

export const addDays = (date: Date, days: number) =>
  localDate(date.getFullYear(), date.getMonth(), date.getDate() + days, date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds());

export const daysInMonth = (year: number, monthIndex: number) => localDate(year, monthIndex + 1, 0).getDate();

/** Moves by whole months (and years), the day clamped to the target month's length; the time stays. */
export function addMonthsClamped(date: Date, months: number): Date {
  const day = date.getDate();
  const first = localDate(date.getFullYear(), date.getMonth() + months, 1, date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds());
  first.setDate(Math.min(day, daysInMonth(first.getFullYear(), first.getMonth())));
  return first;
}

const hasText = (s: string | null | undefined): s is string => typeof s === "string" && s.trim() !== "";

/** The first day a todo covers: its date, else the local day of a valid reminder, else none. */
export function todoStartDate(todo: Pick<TodoItem, "date" | "remindAt">): string | null {
  if (hasText(todo.date)) return todo.date;
  const at = parseTime(todo.remindAt);
  return at ? localDateKey(at) : null;
}

/** The last day a todo covers (its start when the end is missing or not later). */
export function todoEndDate(todo: Pick<TodoItem, "date" | "endDate" | "remindAt">): string | null {
  const start = todoStartDate(todo);
  if (start === null) return null;
  return hasText(todo.endDate) && todo.endDate > start ? todo.endDate : start;
}

/** The value of a "prefix:N" rule when N is a positive decimal number, else null. */
function ruleCount(rule: string | null | undefined, prefix: string): number | null {
  if (typeof rule !== "string" || !rule.startsWith(prefix)) return null;
  const digits = rule.slice(prefix.length);
  if (!/^\d+$/.test(digits)) return null;
  const n = Number(digits);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export const everyDays = (rule: string | null | undefined) => ruleCount(rule, "days:");
export const everySeconds = (rule: string | null | undefined) => ruleCount(rule, "every:");

const FIXED_DAY_RULES = new Set(["daily", "weekdays", "weekly", "monthly", "yearly"]);

export function isDayRepeat(rule: string | null | undefined): boolean {
  return (typeof rule === "string" && FIXED_DAY_RULES.has(rule)) || everyDays(rule) !== null;
}

export const repeatOptions = [
  { rule: "none", key: "todo.repeat.none", text: "不重复" },
  { rule: "daily", key: "todo.repeat.daily", text: "每天" },
  { rule: "weekdays", key: "todo.repeat.weekdays", text: "周一至周五" },
  { rule: "weekly", key: "todo.repeat.weekly", text: "每周" },
  { rule: "monthly", key: "todo.repeat.monthly", text: "每月" },
  { rule: "yearly", key: "todo.repeat.yearly", text: "每年" },
] as const;

export type Translate = (key: string, fallback: string, values?: Record<string, unknown>) => string;

const untranslated: Translate = (_key, fallback, values) => fillPlaceholders(fallback, values);

export function repeatLabel(rule: string | null | undefined, translate: Translate = untranslated): string {
  const days = everyDays(rule);
  if (days !== null) return translate("todo.repeat.everyDays", "每{{n}}天", { n: days });
  const seconds = everySeconds(rule);
  if (seconds !== null) {
    if (seconds % 3600 === 0) return translate("todo.repeat.everyHours", "每{{n}}小时", { n: seconds / 3600 });
    if (seconds % 60 === 0) return translate("todo.repeat.everyMinutes", "每{{n}}分钟", { n: seconds / 60 });
    return translate("todo.repeat.everySeconds", "每{{n}}秒", { n: seconds });
  }
  const fixed = repeatOptions.find((o) => o.rule === rule);
  return fixed ? translate(fixed.key, fixed.text) : "";
}

/** The next date of a day-based rule, time of day kept; null for any other rule. */
export function nextRepeatDate(date: Date, rule: string | null | undefined): Date | null {
  switch (rule) {
    case "daily":
      return addDays(date, 1);
    case "weekdays": {
      let next = addDays(date, 1);
      while (next.getDay() === 0 || next.getDay() === 6) next = addDays(next, 1);
      return next;
    }
    case "weekly":
      return addDays(date, 7);
    case "monthly":
      return addMonthsClamped(date, 1);
    case "yearly":
      return addMonthsClamped(date, 12);
  }
  const days = everyDays(rule);
  return days === null ? null : addDays(date, days);
}

export function nextOccurrenceDate(key: string, rule: string | null | undefined): string | null {
  if (key === "" || !isDayRepeat(rule)) return null;
  const next = nextRepeatDate(parseDateKey(key), rule);
  return next ? localDateKey(next) : null;
}

const WALK_LIMIT = 20_000;

/** The keys of a repeating date inside [fromKey, toKey]. */
export function expandOccurrenceDates(startKey: string, rule: string | null | undefined, fromKey: string, toKey: string, limit = 400): string[] {
  if (startKey === "" || !isDayRepeat(rule) || toKey < fromKey) return [];
  // Every step starts from the previous date, so a clamped day stays clamped.
  let current = parseDateKey(startKey);
  for (let steps = 0; localDateKey(current) < fromKey && steps < WALK_LIMIT; steps++) {
    const next = nextRepeatDate(current, rule);
    if (!next || next.getTime() <= current.getTime()) return [];
    current = next;
  }
  const keys: string[] = [];
  while (localDateKey(current) <= toKey && keys.length < limit) {
    keys.push(localDateKey(current));
    const next = nextRepeatDate(current, rule);
    if (!next || next.getTime() <= current.getTime()) break;
    current = next;
  }
  return keys;
}

/** Whole days between two local midnights (rounded, so a daylight-saving change does not count). */
export const daysBetween = (fromKey: string, toKey: string) =>
  Math.round((parseDateKey(toKey).getTime() - parseDateKey(fromKey).getTime()) / 86_400_000);

/** The base date of a repeating todo: its date, else the local day of its reminder, else empty. */
function repeatBase(todo: Pick<TodoItem, "date" | "remindAt">): string {
  if (hasText(todo.date)) return todo.date.trim();
  if (hasText(todo.remindAt)) {
    const at = parseTime(todo.remindAt);
    return at ? localDateKey(at) : "";
  }
  return "";
}

function shiftTimeByDays(text: string, days: number): string {
  const at = parseTime(text);
  return at ? addDays(at, days).toISOString() : text;
}

/** The todos with each repeating one replaced by its occurrences inside the window, in input order. */
export function expandTodosInRange(todos: readonly TodoItem[], fromKey: string, toKey: string): TodoItem[] {
  const out: TodoItem[] = [];
  for (const todo of todos) {
    const base = repeatBase(todo);
    const rule = todo.remindRepeat ?? "none";
    if (todo.done || base === "" || !isDayRepeat(rule)) {
      out.push(todo);
      continue;
    }
    const keys = expandOccurrenceDates(base, rule, fromKey, toKey);
    if (keys.length === 0) {
      out.push(todo);
      continue;
    }
    for (const key of keys) {
      if (key === base) {
        out.push(todo);
        continue;
      }
      const copy: TodoItem = { ...todo, date: key, endDate: null };
      if (todo.remindAt) copy.remindAt = shiftTimeByDays(todo.remindAt, daysBetween(base, key));
      out.push(copy);
    }
  }
  return out;
}

/** What completing a repeating todo must add: the next key and the follow-up request; null when nothing is due. */
export function nextRepeatInstance(todo: TodoItem, todos: readonly TodoItem[]): { date: string; request: UpdateTodoRequest } | null {
  const base = repeatBase(todo);
  const rule = todo.remindRepeat ?? "none";
  if (base === "" || !isDayRepeat(rule)) return null;
  const nextKey = nextOccurrenceDate(base, rule);
  if (nextKey === null) return null;
  const exists = todos.some((t) => !t.done && t.date === nextKey && t.text === todo.text && (t.remindRepeat ?? "none") === rule);
  if (exists) return null;
  const request: UpdateTodoRequest = { remindRepeat: rule };
  if (todo.group) request.group = todo.group;
  if (todo.remindAt) {
    const usual = usualReminder(todo, base, rule, todos);
    request.remindAt = shiftTimeByDays(usual.remindAt, utcDaysBetween(usual.base, nextKey));
  }
  return { date: nextKey, request };
}

const utcDaysBetween = (fromKey: string, toKey: string) => Math.round((Date.parse(`${toKey}T00:00:00Z`) - Date.parse(`${fromKey}T00:00:00Z`)) / 86_400_000);

/**
 * The reminder a next instance keeps the time of day of: the todo's own, unless that is the first
 * instant after a time the clock skipped and the todo is the instance that its done forerunner in
 * the list made with a skipped time; then the forerunner's, so the series goes back to its usual time.
 */
function usualReminder(todo: TodoItem, base: string, rule: string, todos: readonly TodoItem[]): { remindAt: string; base: string } {
  const own = { remindAt: todo.remindAt ?? "", base };
  const at = parseTime(todo.remindAt);
  if (!at || !followsSkippedTime(at)) return own;
  for (const t of todos) {
    const from = repeatBase(t);
    if (t.id === todo.id || !t.done || t.text !== todo.text || (t.remindRepeat ?? "none") !== rule || from === "") continue;
    if (nextOccurrenceDate(from, rule) !== base || !parseTime(t.remindAt)) continue;
    const made = parseTime(shiftTimeByDays(t.remindAt ?? "", utcDaysBetween(from, base)));
    if (made?.getTime() === at.getTime()) return { remindAt: t.remindAt ?? "", base: from };
  }
  return own;
}
