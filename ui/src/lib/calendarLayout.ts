// The data side of the calendar: the 42-day month grid, the label under each day
// (festival, solar term or lunar date), the rest days, the order of todos in the
// calendar, the rows of the bars that span several days, the per-day lists and
// the request that moves a todo to another day. Nothing here is stored.

import { Solar } from "lunar-javascript";
import { addDays, daysBetween, expandTodosInRange, localDate, localDateKey, parseDateKey, todoEndDate, todoStartDate, type TodoItem, type UpdateTodoRequest } from "./todoDates";

export const DEFAULT_TODO_COLOR = "#10b981";

/** The 42 local dates from the Monday on or before the 1st (month 1..12). */
export function monthGridDays(year: number, month: number): Date[] {
  const first = localDate(year, month - 1, 1);
  const start = addDays(first, -((first.getDay() + 6) % 7));
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

export interface DayLabel {
  day: number;
  label: string;
  fullLabel: string;
  tone: "festival" | "quiet";
}

export const FESTIVALS: ReadonlySet<string> = new Set([
  "春节", "元宵节", "龙头节", "上巳节", "寒食节", "端午节", "七夕节", "中元节", "中秋节", "重阳节", "寒衣节", "下元节", "腊八节", "祭灶日", "除夕",
  "元旦节", "妇女节", "劳动节", "儿童节", "教师节", "国庆节", "情人节", "母亲节", "父亲节", "感恩节", "平安夜", "圣诞节",
]);

export function festivalShortName(name: string): string {
  const chars = [...name];
  if (chars.length <= 2) return name;
  if (name.endsWith("节")) return chars.slice(0, -1).join("");
  return chars.slice(0, 2).join("");
}

function validKeyParts(key: string): [number, number, number] | null {
  const parts = key.split("-");
  if (parts.length !== 3 || !parts.every((p) => /^\d+$/.test(p))) return null;
  const [y, m, d] = parts.map(Number);
  return m >= 1 && m <= 12 && d >= 1 && d <= 31 ? [y, m, d] : null;
}

export function lunarDayLabel(date: Date): DayLabel {
  const solar = Solar.fromYmd(date.getFullYear(), date.getMonth() + 1, date.getDate());
  const lunar = solar.getLunar();
  const day = date.getDate();
  const names = [...solar.getFestivals(), ...lunar.getFestivals(), ...lunar.getOtherFestivals()];
  const festival = names.find((n) => FESTIVALS.has(n));
  if (festival) return { day, label: festivalShortName(festival), fullLabel: festival, tone: "festival" };
  const term = validKeyParts(localDateKey(date)) ? (lunar.getJieQi() ?? "").trim() : "";
  if (term) return { day, label: term, fullLabel: term, tone: "festival" };
  const lunarDay = lunar.getDayInChinese();
  const label = lunarDay === "初一" ? `${lunar.getMonthInChinese()}月` : lunarDay;
  return { day, label, fullLabel: label, tone: "quiet" };
}

/** Public-holiday rest days by year, each range inclusive. */
export const holidayRestRanges: Readonly<Record<number, readonly (readonly [string, string])[]>> = {
  2026: [
    ["2026-01-01", "2026-01-03"],
    ["2026-02-15", "2026-02-23"],
    ["2026-04-04", "2026-04-06"],
    ["2026-05-01", "2026-05-05"],
    ["2026-06-19", "2026-06-21"],
    ["2026-09-25", "2026-09-27"],
    ["2026-10-01", "2026-10-07"],
  ],
};

const restDays: ReadonlySet<string> = (() => {
  const keys = new Set<string>();
  for (const ranges of Object.values(holidayRestRanges)) {
    for (const [from, to] of ranges) {
      for (let d = parseDateKey(from); localDateKey(d) <= to; d = addDays(d, 1)) keys.add(localDateKey(d));
    }
  }
  return keys;
})();

/** Month 1..12. */
export const isRestDay = (year: number, month: number, day: number) => restDays.has(localDateKey(localDate(year, month - 1, day)));

/** Mixes a six-digit hex colour toward white; any other form comes back unchanged. */
export function lightenColor(colour: string, fraction: number): string {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(colour);
  if (!m) return colour;
  const channels = [0, 2, 4].map((i) => Number.parseInt(m[1].slice(i, i + 2), 16));
  return `#${channels.map((c) => Math.round(c + (255 - c) * fraction).toString(16).padStart(2, "0")).join("")}`;
}

export type StartOf = (todo: TodoItem) => string | null;

export function compareCalendarTodos(a: TodoItem, b: TodoItem, startOf: StartOf = todoStartDate): number {
  const sa = startOf(a) ?? "";
  const sb = startOf(b) ?? "";
  if (sa !== sb) return sa < sb ? -1 : 1;
  if (a.manualOrder !== b.manualOrder) return a.manualOrder - b.manualOrder;
  return a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;
}

export interface PlacedTask {
  todo: TodoItem;
  gridRow: number;
  showTitle: boolean;
  titleSide: "start" | "end";
  segmentCount: number;
}

function childrenByParent(todos: readonly TodoItem[], startOf: StartOf): Map<string, TodoItem[]> {
  const map = new Map<string, TodoItem[]>();
  for (const t of todos) {
    if (!t.parentId) continue;
    const list = map.get(t.parentId) ?? [];
    list.push(t);
    map.set(t.parentId, list);
  }
  for (const list of map.values()) list.sort((a, b) => compareCalendarTodos(a, b, startOf));
  return map;
}

const spanEnd = (todo: TodoItem, start: string) => (todo.endDate && todo.endDate > start ? todo.endDate : start);

/**
 * The month view's bars: each top-level todo takes the first band of free rows
 * (one for it, one per subtask) and keeps it on every visible day it covers.
 */
export function layoutRangeRows(keys: readonly string[], todos: readonly TodoItem[], startOf: StartOf = todoStartDate, maxRow = 60): Map<string, PlacedTask[]> {
  const byDay = new Map<string, PlacedTask[]>(keys.map((k) => [k, []]));
  const children = childrenByParent(todos, startOf);
  const tops = todos.filter((t) => !t.parentId).sort((a, b) => compareCalendarTodos(a, b, startOf));
  const rowEnds: string[] = [];
  const firstKey = keys[0];
  const lastKey = keys[keys.length - 1];
  for (const top of tops) {
    const start = startOf(top);
    if (!start) continue;
    const end = spanEnd(top, start);
    const visible = keys.filter((k) => k >= start && k <= end);
    if (visible.length === 0) continue;
    const subtasks = children.get(top.id) ?? [];
    const need = 1 + subtasks.length;
    let p = 0;
    for (;;) {
      let busy = -1;
      for (let r = p; r < p + need; r++) {
        if (rowEnds[r] !== undefined && rowEnds[r] >= start) {
          busy = r;
          break;
        }
      }
      if (busy < 0) break;
      p = busy + 1;
    }
    for (let r = p; r < p + need; r++) rowEnds[r] = end;
    visible.forEach((key, i) => {
      const edge = i === 0 || i === visible.length - 1 || key === firstKey || key === lastKey;
      const list = byDay.get(key)!;
      list.push({ todo: top, gridRow: p + 1, showTitle: edge, titleSide: i === 0 ? "start" : "end", segmentCount: visible.length });
      subtasks.forEach((sub, j) => list.push({ todo: sub, gridRow: p + 2 + j, showTitle: true, titleSide: "start", segmentCount: 1 }));
    });
  }
  for (const [key, list] of byDay) {
    byDay.set(key, list.sort((a, b) => a.gridRow - b.gridRow).filter((t) => t.gridRow <= maxRow));
  }
  return byDay;
}

export const SEGMENT_OVERHANG_PX = 5;

/** Margins and extra width that join the pieces of a bar across cell borders. */
export function segmentMargins(continuesLeft: boolean, continuesRight: boolean) {
  return {
    marginLeft: continuesLeft ? -SEGMENT_OVERHANG_PX : 0,
    marginRight: continuesRight ? -SEGMENT_OVERHANG_PX : 0,
    extraWidth: (continuesLeft ? SEGMENT_OVERHANG_PX : 0) + (continuesRight ? SEGMENT_OVERHANG_PX : 0),
  };
}

function appendTops(
  out: Map<string, TodoItem[]>,
  tops: readonly TodoItem[],
  children: Map<string, TodoItem[]>,
  from: string,
  to: string,
  maxDays: number,
): void {
  for (const top of tops) {
    const start = todoStartDate(top);
    if (!start) continue;
    const end = spanEnd(top, start);
    let day = parseDateKey(start > from ? start : from);
    const last = end < to ? end : to;
    for (let n = 0; n < maxDays && localDateKey(day) <= last; n++, day = addDays(day, 1)) {
      const list = out.get(localDateKey(day)) ?? [];
      list.push(top, ...(children.get(top.id) ?? []));
      out.set(localDateKey(day), list);
    }
  }
}

/** A day's entries for the month view's detail: each dated top-level todo followed by its subtasks, sorted. */
export function monthDayLists(todos: readonly TodoItem[], gridKeys: readonly string[]): Map<string, TodoItem[]> {
  const expanded = expandTodosInRange(todos, gridKeys[0], gridKeys[gridKeys.length - 1]);
  const children = childrenByParent(expanded, todoStartDate);
  const tops = expanded.filter((t) => !t.parentId).sort((a, b) => compareCalendarTodos(a, b));
  const out = new Map<string, TodoItem[]>();
  appendTops(out, tops, children, gridKeys[0], gridKeys[gridKeys.length - 1], Number.MAX_SAFE_INTEGER);
  return out;
}

/** Open entries first, then done ones, each part in its order. */
export const openFirst = (entries: readonly TodoItem[]) => [...entries.filter((t) => !t.done), ...entries.filter((t) => t.done)];

/** The week view's lists, in list order, at most 400 days per todo. */
export function dayBuckets(todos: readonly TodoItem[], fromKey: string, toKey: string): Map<string, TodoItem[]> {
  const expanded = expandTodosInRange(todos, fromKey, toKey);
  const children = new Map<string, TodoItem[]>();
  for (const t of expanded) if (t.parentId) children.set(t.parentId, [...(children.get(t.parentId) ?? []), t]);
  const out = new Map<string, TodoItem[]>();
  appendTops(out, expanded.filter((t) => !t.parentId), children, fromKey, toKey, 400);
  return out;
}

/** How many dated top-level entries cover each day of the year. */
export function yearCounts(todos: readonly TodoItem[], year: number): Map<string, number> {
  const from = `${year}-01-01`;
  const to = `${year}-12-31`;
  const lists = new Map<string, TodoItem[]>();
  appendTops(lists, expandTodosInRange(todos, from, to).filter((t) => !t.parentId), new Map(), from, to, 400);
  return new Map([...lists].map(([k, v]) => [k, v.length]));
}

/** The sorted date keys whose stored (not expanded) entries contain the search text. */
export function searchDays(todos: readonly TodoItem[], search: string): string[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [];
  const children = childrenByParent(todos, todoStartDate);
  const days = new Set<string>();
  for (const top of todos.filter((t) => !t.parentId).sort((a, b) => compareCalendarTodos(a, b))) {
    const start = todoStartDate(top);
    if (!start) continue;
    const entries = [top, ...(children.get(top.id) ?? [])];
    if (!entries.some((e) => e.text.toLowerCase().includes(needle))) continue;
    const end = todoEndDate(top)!;
    // A span is walked at most ten years long; longer ones are data errors.
    for (let d = parseDateKey(start), n = 0; localDateKey(d) <= end && n < 3660; d = addDays(d, 1), n++) days.add(localDateKey(d));
  }
  return [...days].sort();
}

/** The request that moves a todo to another day, keeping the length of its range; null when nothing moves. */
export function moveTodoRequest(todo: TodoItem, targetKey: string): UpdateTodoRequest | null {
  const start = todoStartDate(todo);
  if (!start || start === targetKey) return null;
  const request: UpdateTodoRequest = { date: targetKey };
  if (todo.endDate && todo.endDate > start) {
    request.endDate = localDateKey(addDays(parseDateKey(targetKey), daysBetween(start, todo.endDate)));
  }
  return request;
}

/** The todo's range for a new todo created on a day: the selected range when it holds the day, else the day. */
export function creationRange(day: string, selection: readonly string[]): { date: string; endDate: string | null } {
  if (selection.length > 1 && selection.includes(day)) return { date: selection[0], endDate: selection[selection.length - 1] };
  return { date: day, endDate: null };
}
