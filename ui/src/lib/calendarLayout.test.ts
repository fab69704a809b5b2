import { describe, expect, test } from "vitest";
import { todo } from "../test/todos";
import {
  creationRange,
  dayBuckets,
  festivalShortName,
  isRestDay,
  layoutRangeRows,
  lightenColor,
  lunarDayLabel,
  monthDayLists,
  monthGridDays,
  moveTodoRequest,
  searchDays,
  segmentMargins,
  yearCounts,
} from "./calendarLayout";
import { localDateKey } from "./todoDates";

const keysOf = (days: Date[]) => days.map(localDateKey);
const marchKeys = keysOf(monthGridDays(2026, 3)).slice(0, 35);

describe("the month grid", () => {
  test.each([
    [2026, 3, "2026-02-23", "2026-04-05"], // begins on a Sunday
    [2026, 4, "2026-03-30", "2026-05-10"],
    [2026, 6, "2026-06-01", "2026-07-12"], // begins on a Monday
  ])("%i-%i runs from %s to %s", (year, month, first, last) => {
    const keys = keysOf(monthGridDays(year, month));
    expect(keys).toHaveLength(42);
    expect([keys[0], keys[41]]).toEqual([first, last]);
  });
});

describe("day labels", () => {
  test.each([
    ["2026-02-17", "春节", "春节", "festival"],
    ["2026-01-01", "元旦", "元旦节", "festival"],
    ["2026-12-24", "平安", "平安夜", "festival"],
    ["2026-03-05", "惊蛰", "惊蛰", "festival"],
    ["2026-04-05", "清明", "清明", "festival"], // solar term and 寒食/清明 day: the festival set decides
    ["2026-03-19", "二月", "二月", "quiet"], // first day of a lunar month
    ["2026-03-06", "十八", "十八", "quiet"],
  ])("%s shows %s", (key, label, fullLabel, tone) => {
    const [y, m, d] = key.split("-").map(Number);
    expect(lunarDayLabel(new Date(y, m - 1, d))).toMatchObject({ day: d, label, fullLabel, tone });
  });

  test.each([
    ["祭灶日", "祭灶"],
    ["平安夜", "平安"],
    ["元旦节", "元旦"],
    ["除夕", "除夕"],
    ["元宵节", "元宵"],
  ])("%s is short %s", (name, short) => {
    expect(festivalShortName(name)).toBe(short);
  });

  test.each([
    [2026, 2, 17, true],
    [2026, 2, 23, true],
    [2026, 2, 24, false],
    [2026, 10, 7, true],
    [2025, 10, 1, false],
  ])("%i-%i-%i rest day: %s", (y, m, d, want) => {
    expect(isRestDay(y, m, d)).toBe(want);
  });

  test.each([
    ["#10b981", 0.72, "#bcebdc"],
    ["10b981", 0, "#10b981"],
    ["red", 0.72, "red"],
    ["#fff", 0.5, "#fff"],
  ])("lightenColor(%s, %d) is %s", (colour, fraction, want) => {
    expect(lightenColor(colour, fraction)).toBe(want);
  });
});

const rowsOn = (layout: Map<string, { todo: { id: string }; gridRow: number }[]>, key: string) =>
  (layout.get(key) ?? []).map((p) => [p.todo.id, p.gridRow]);

describe("range rows", () => {
  test("ranges take the first rows still free on their start day", () => {
    const todos = [
      todo("a", { date: "2026-03-03", endDate: "2026-03-06", createdAt: "1" }),
      todo("b", { date: "2026-03-05", endDate: "2026-03-08", createdAt: "2" }),
      todo("c", { date: "2026-03-06", createdAt: "3" }),
      todo("d", { date: "2026-03-07", createdAt: "4" }),
    ];
    const layout = layoutRangeRows(marchKeys, todos);
    expect(rowsOn(layout, "2026-03-06")).toEqual([["a", 1], ["b", 2], ["c", 3]]);
    expect(rowsOn(layout, "2026-03-07")).toEqual([["d", 1], ["b", 2]]);
    // Across the week line of 9 March the bar keeps its row.
    expect(rowsOn(layout, "2026-03-08")).toEqual([["b", 2]]);
  });

  test("a todo with subtasks needs a band of free rows, under it on each of its days", () => {
    const todos = [
      todo("busy", { date: "2026-03-01", endDate: "2026-03-10" }),
      todo("one", { date: "2026-03-02", endDate: "2026-03-02" }),
      todo("p", { date: "2026-03-03", endDate: "2026-03-04" }),
      ...["s1", "s2", "s3"].map((id, i) => todo(id, { parentId: "p", date: "2026-03-20", createdAt: String(i) })),
      todo("orphan", { parentId: "gone", date: "2026-03-03" }),
    ];
    const layout = layoutRangeRows(marchKeys, todos);
    expect(rowsOn(layout, "2026-03-04")).toEqual([["busy", 1], ["p", 2], ["s1", 3], ["s2", 4], ["s3", 5]]);
    expect(rowsOn(layout, "2026-03-20")).toEqual([]);
    const bar = layout.get("2026-03-03")!.find((p) => p.todo.id === "p")!;
    const end = layout.get("2026-03-04")!.find((p) => p.todo.id === "p")!;
    expect([bar.showTitle, bar.titleSide, bar.segmentCount, end.titleSide]).toEqual([true, "start", 2, "end"]);
  });

  test("a day shows no rows past the limit", () => {
    const todos = Array.from({ length: 64 }, (_, i) => todo(`t${i}`, { date: "2026-03-10", manualOrder: i }));
    const rows = layoutRangeRows(marchKeys, todos).get("2026-03-10")!;
    expect(rows.map((p) => p.gridRow)).toEqual(Array.from({ length: 60 }, (_, i) => i + 1));
  });

  test.each([
    [false, false, { marginLeft: 0, marginRight: 0, extraWidth: 0 }],
    [true, false, { marginLeft: -5, marginRight: 0, extraWidth: 5 }],
    [true, true, { marginLeft: -5, marginRight: -5, extraWidth: 10 }],
  ])("segment margins left %s right %s", (left, right, want) => {
    expect(segmentMargins(left, right)).toEqual(want);
  });
});

describe("day lists", () => {
  test("the detail lists each dated todo with its subtasks on each covered day; repeats included", () => {
    const todos = [
      todo("late", { date: "2026-03-04", manualOrder: 0 }),
      todo("early", { date: "2026-03-02", endDate: "2026-03-04" }),
      todo("kid", { parentId: "early" }),
      todo("weekly", { date: "2026-03-01", remindRepeat: "weekly" }),
      todo("undated"),
    ];
    const lists = monthDayLists(todos, keysOf(monthGridDays(2026, 3)));
    expect(lists.get("2026-03-04")!.map((t) => t.id)).toEqual(["early", "kid", "late"]);
    expect(lists.get("2026-03-08")!.map((t) => [t.id, t.date])).toEqual([["weekly", "2026-03-08"]]);
  });

  test("week and year views stop after 400 days per todo", () => {
    const long = todo("long", { date: "2025-06-01", endDate: "2026-12-31" });
    const counts = yearCounts([long], 2026);
    expect(counts.size).toBe(365);
    expect(counts.get("2026-12-31")).toBe(1);
    const buckets = dayBuckets([todo("x", { date: "2020-01-01", endDate: "2030-01-01" })], "2020-01-01", "2030-01-01");
    expect(buckets.size).toBe(400);
  });

  test("search finds the stored days of a todo or its subtask, sorted, without repeat occurrences", () => {
    const todos = [
      todo("b", { text: "Review", date: "2026-03-10", endDate: "2026-03-11", remindRepeat: "daily" }),
      todo("a", { text: "plan", date: "2026-03-01" }),
      todo("a1", { text: "Buy REVIEW copy", parentId: "a" }),
    ];
    expect(searchDays(todos, "  review ")).toEqual(["2026-03-01", "2026-03-10", "2026-03-11"]);
    expect(searchDays(todos, " ")).toEqual([]);
  });
});

describe("moving and creating", () => {
  test.each([
    [{ date: "2026-03-03", endDate: "2026-03-05" }, "2026-03-10", { date: "2026-03-10", endDate: "2026-03-12" }],
    [{ date: "2026-03-28", endDate: "2026-04-02" }, "2026-10-30", { date: "2026-10-30", endDate: "2026-11-04" }],
    [{ date: "2026-03-03" }, "2026-03-04", { date: "2026-03-04" }],
    [{ date: "2026-03-03" }, "2026-03-03", null],
    [{}, "2026-03-03", null],
  ])("%j dropped on %s sends %j", (fields, target, want) => {
    expect(moveTodoRequest(todo("t", fields), target)).toEqual(want);
  });

  test.each([
    ["2026-03-05", ["2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"], { date: "2026-03-03", endDate: "2026-03-06" }],
    ["2026-03-09", ["2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"], { date: "2026-03-09", endDate: null }],
    ["2026-03-05", ["2026-03-05"], { date: "2026-03-05", endDate: null }],
  ])("creating on %s with selection %j", (day, selection, want) => {
    expect(creationRange(day, selection)).toEqual(want);
  });
});
