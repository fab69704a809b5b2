import { expect, test } from "vitest";
import { describeInDstZones } from "../test/timeZones";
import { todo } from "../test/todos";
import {
  expandOccurrenceDates,
  addDays,
  addMonthsClamped,
  daysBetween,
  daysInMonth,
  expandTodosInRange,
  localDate,
  localDateKey,
  msUntilNextDay,
  nextOccurrenceDate,
  nextRepeatInstance,
  parseDateKey,
  repeatLabel,
  todoEndDate,
  todoStartDate,
} from "./todoDates";

describeInDstZones("repeat rules", () => {
  test.each([
    ["daily", "2026-03-06", "2026-03-07"],
    ["weekdays", "2026-03-05", "2026-03-06"], // Thursday
    ["weekdays", "2026-03-06", "2026-03-09"], // Friday
    ["weekdays", "2026-03-07", "2026-03-09"], // Saturday
    ["weekdays", "2026-03-08", "2026-03-09"], // Sunday
    ["weekly", "2026-12-29", "2027-01-05"],
    ["monthly", "2026-01-31", "2026-02-28"],
    ["monthly", "2024-01-31", "2024-02-29"],
    ["yearly", "2024-02-29", "2025-02-28"],
    ["days:10", "2026-02-25", "2026-03-07"],
    ["days:0", "2026-03-06", null],
    ["days:", "2026-03-06", null],
    ["days:x", "2026-03-06", null],
    ["every:60", "2026-03-06", null],
    ["none", "2026-03-06", null],
    ["hourly", "2026-03-06", null],
  ])("%s after %s is %s", (rule, key, want) => {
    expect(nextOccurrenceDate(key, rule)).toBe(want);
  });

  test.each([
    ["days:3", "每3天"],
    ["every:7200", "每2小时"],
    ["every:120", "每2分钟"],
    ["every:90", "每90秒"],
    ["weekdays", "周一至周五"],
    ["none", "不重复"],
    ["days:0", ""],
    ["days:", ""],
    ["every:0", ""],
    ["fortnightly", ""],
  ])("%s is labelled %j", (rule, want) => {
    expect(repeatLabel(rule)).toBe(want);
  });
});

describeInDstZones("occurrences", () => {
  test.each([
    // Every step starts from the previous result: a clamped day stays clamped.
    { start: "2026-01-31", rule: "monthly", from: "2026-01-01", to: "2026-05-31", want: ["2026-01-31", "2026-02-28", "2026-03-28", "2026-04-28", "2026-05-28"] },
    { start: "2023-12-31", rule: "monthly", from: "2024-02-01", to: "2024-03-31", want: ["2024-02-29", "2024-03-29"] },
    { start: "2026-01-31", rule: "monthly", from: "2030-11-15", to: "2031-02-28", want: ["2030-11-28", "2030-12-28", "2031-01-28", "2031-02-28"] },
    { start: "2024-02-29", rule: "yearly", from: "2025-01-01", to: "2028-12-31", want: ["2025-02-28", "2026-02-28", "2027-02-28", "2028-02-28"] },
    { start: "2026-03-08", rule: "daily", from: "2026-03-07", to: "2026-03-10", want: ["2026-03-08", "2026-03-09", "2026-03-10"] },
    { start: "2026-10-04", rule: "weekly", from: "2026-10-01", to: "2026-11-01", want: ["2026-10-04", "2026-10-11", "2026-10-18", "2026-10-25", "2026-11-01"] },
    { start: "2026-03-06", rule: "weekdays", from: "2026-03-06", to: "2026-03-10", want: ["2026-03-06", "2026-03-09", "2026-03-10"] },
    { start: "2026-03-01", rule: "daily", from: "2026-03-10", to: "2026-03-09", want: [] },
    { start: "2026-03-01", rule: "every:60", from: "2026-03-01", to: "2026-03-09", want: [] },
    { start: "", rule: "daily", from: "2026-03-01", to: "2026-03-09", want: [] },
  ])("$rule from $start inside $from..$to", ({ start, rule, from, to, want }) => {
    expect(expandOccurrenceDates(start, rule, from, to)).toEqual(want);
  });

  test("a window is cut at the limit", () => {
    expect(expandOccurrenceDates("2026-01-01", "daily", "2026-01-01", "2027-12-31", 5)).toHaveLength(5);
  });

  test("a repeating todo becomes copies with its id, no end date and a reminder moved by days", () => {
    const remindAt = new Date(2026, 0, 31, 9, 15).toISOString();
    const monthly = todo("m", { date: "2026-01-31", endDate: "2026-02-02", remindRepeat: "monthly", remindAt });
    const out = expandTodosInRange([monthly], "2026-01-01", "2026-03-31");
    expect(out.map((t) => [t.id, t.date, t.endDate])).toEqual([
      ["m", "2026-01-31", "2026-02-02"],
      ["m", "2026-02-28", null],
      ["m", "2026-03-28", null],
    ]);
    expect(new Date(out[2].remindAt!)).toEqual(new Date(2026, 2, 28, 9, 15));
    expect(out[0]).toBe(monthly);
  });

  test.each([
    ["done", todo("d", { date: "2026-03-02", remindRepeat: "daily", done: true })],
    ["without a rule", todo("n", { date: "2026-03-02" })],
    ["outside the window", todo("o", { date: "2026-06-01", remindRepeat: "weekly" })],
    ["undated", todo("u", { remindRepeat: "daily" })],
  ])("a todo %s passes once, unchanged", (_name, item) => {
    expect(expandTodosInRange([item], "2026-03-01", "2026-03-31")).toEqual([item]);
  });
});

describeInDstZones("the days a todo covers", () => {
  test("without a date, the reminder's local day is the start", () => {
    const remindAt = new Date(2026, 2, 5, 23, 30).toISOString();
    expect(todoStartDate({ date: null, remindAt })).toBe("2026-03-05");
  });

  test.each([
    [{ date: "2026-03-03", endDate: "2026-03-06" }, "2026-03-03", "2026-03-06"],
    [{ date: "2026-03-03", endDate: "2026-03-03" }, "2026-03-03", "2026-03-03"],
    [{ date: "2026-03-03", endDate: "2026-03-01" }, "2026-03-03", "2026-03-03"],
    [{ date: "  ", endDate: "2026-03-05", remindAt: "not a time" }, null, null],
  ])("%j covers %s to %s", (fields, start, end) => {
    const item = todo("t", fields);
    expect([todoStartDate(item), todoEndDate(item)]).toEqual([start, end]);
  });
});

describeInDstZones("the next instance after completing", () => {
  test("carries the rule, the group and the reminder moved by the same days", () => {
    const remindAt = new Date(2026, 0, 31, 8, 0).toISOString();
    const item = todo("m", { text: "交房租", date: "2026-01-31", remindRepeat: "monthly", group: "家", remindAt, color: "#ef4444", pinned: true });
    const next = nextRepeatInstance(item, [item]);
    expect(next?.date).toBe("2026-02-28");
    expect(next?.request).toEqual({
      remindRepeat: "monthly",
      group: "家",
      remindAt: new Date(2026, 1, 28, 8, 0).toISOString(),
    });
  });

  // Completes each instance in turn, as the panel does, and lists the dates made.
  const completeInTurn = (first: ReturnType<typeof todo>, times: number) => {
    const dates: string[] = [];
    let current = first;
    for (let i = 0; i < times; i++) {
      const next = nextRepeatInstance(current, [current]);
      if (!next) break;
      dates.push(next.date);
      current = todo(`n${i}`, { ...next.request, text: current.text, date: next.date });
    }
    return dates;
  };

  test.each([
    { rule: "monthly", date: "2026-01-31", want: ["2026-02-28", "2026-03-28", "2026-04-28", "2026-05-28"] },
    { rule: "monthly", date: "2023-12-30", want: ["2024-01-30", "2024-02-29", "2024-03-29", "2024-04-29"] },
    { rule: "yearly", date: "2024-02-29", want: ["2025-02-28", "2026-02-28", "2027-02-28", "2028-02-28"] },
  ])("completing a $rule series from $date in turn repeats from each instance's own date", ({ rule, date, want }) => {
    expect(completeInTurn(todo("s", { text: "交房租", date, remindRepeat: rule }), 4)).toEqual(want);
  });

  test("adds nothing when an open todo with that date, text and rule exists", () => {
    const item = todo("w", { text: "周会", date: "2026-03-02", remindRepeat: "weekly", done: true });
    const existing = todo("w2", { text: "周会", date: "2026-03-09", remindRepeat: "weekly" });
    expect(nextRepeatInstance(item, [item, existing])).toBeNull();
    expect(nextRepeatInstance(item, [item, { ...existing, done: true }])?.date).toBe("2026-03-09");
  });

  test.each([
    ["an every: rule", todo("e", { date: "2026-03-02", remindRepeat: "every:60" })],
    ["no date", todo("n", { remindRepeat: "daily" })],
  ])("adds nothing for %s", (_name, item) => {
    expect(nextRepeatInstance(item, [item])).toBeNull();
  });

  test("a todo with only a reminder repeats from the reminder's local day", () => {
    const remindAt = new Date(2026, 2, 5, 23, 30).toISOString();
    const next = nextRepeatInstance(todo("r", { remindAt, remindRepeat: "daily" }), []);
    expect(next?.date).toBe("2026-03-06");
    expect(localDateKey(new Date(next!.request.remindAt!))).toBe("2026-03-06");
  });
});

describeInDstZones("the next day", () => {
  // The days around the changes to and from summer time in the three zones.
  test.each(["2026-03-08", "2026-03-29", "2026-04-05", "2026-10-04", "2026-10-25", "2026-11-01"])("from %s, midnight is the next day's start", (key) => {
    const [y, m, d] = key.split("-").map(Number);
    for (const [h, mi] of [[0, 30], [12, 0], [23, 59]]) {
      const now = new Date(y, m - 1, d, h, mi);
      expect(new Date(now.getTime() + msUntilNextDay(now))).toEqual(new Date(y, m - 1, d + 1));
    }
  });
});

// Four-digit years below 100 are years of their own, not 1900 to 1999 (as the
// Date constructor and Date.UTC take two-digit years); year 0 is a leap year.
describeInDstZones("the years 0 to 99", () => {
  test.each([
    ["daily", "0099-12-31", "0100-01-01"],
    ["daily", "0000-02-28", "0000-02-29"],
    ["weekly", "0050-06-01", "0050-06-08"],
    ["monthly", "0050-01-31", "0050-02-28"],
    ["monthly", "0099-12-15", "0100-01-15"],
    ["yearly", "0004-02-29", "0005-02-28"],
    ["yearly", "0099-06-01", "0100-06-01"],
  ])("%s after %s is %s", (rule, key, want) => {
    expect(nextOccurrenceDate(key, rule)).toBe(want);
  });

  test("keys, days and months", () => {
    expect(localDateKey(parseDateKey("0000-02-29"))).toBe("0000-02-29");
    expect(localDateKey(parseDateKey("0050-06-01"))).toBe("0050-06-01");
    expect(localDateKey(localDate(50, 5, 31))).toBe("0050-07-01");
    expect(localDate(7, 0, 1, 25, 30).getHours()).toBe(1);
    expect(localDateKey(localDate(7, 0, 1, 25, 30))).toBe("0007-01-02");
    expect(localDateKey(addDays(parseDateKey("0100-01-01"), -1))).toBe("0099-12-31");
    expect(localDateKey(addMonthsClamped(parseDateKey("0000-01-31"), 1))).toBe("0000-02-29");
    expect(localDateKey(addMonthsClamped(parseDateKey("0100-03-31"), -13))).toBe("0099-02-28");
    expect(daysInMonth(0, 1)).toBe(29);
    expect(daysInMonth(1900, 1)).toBe(28);
    expect(daysBetween("0099-12-31", "0100-01-01")).toBe(1);
    expect(expandOccurrenceDates("0050-06-01", "weekly", "0050-06-01", "0050-06-30")).toEqual(["0050-06-01", "0050-06-08", "0050-06-15", "0050-06-22", "0050-06-29"]);
  });
});

// The night each zone puts its clock forward from 02:00 to 03:00, and the UTC offsets before and after.
const springForward: Record<string, { day: string; before: number; after: number }> = {
  "America/New_York": { day: "2026-03-08", before: -5, after: -4 },
  "Europe/Berlin": { day: "2026-03-29", before: 1, after: 2 },
  "Australia/Sydney": { day: "2026-10-04", before: 10, after: 11 },
};
// The instant of a wall-clock time of `key` under a UTC offset of `hours`.
const at = (key: string, time: string, hours: number) => new Date(Date.parse(`${key}T${time}Z`) - hours * 3_600_000);
const dayAfter = (key: string, n: number) => new Date(Date.parse(`${key}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);

describeInDstZones("a reminder in the hour the clock skips", (zone) => {
  const { day, before, after } = springForward[zone];
  const [y, m, d] = day.split("-").map(Number);

  test.each([
    ["02:00:00", at(day, "03:00:00", after)],
    ["02:30:00", at(day, "03:00:00", after)],
    ["02:59:59", at(day, "03:00:00", after)],
    ["01:59:59", at(day, "01:59:59", before)],
    ["03:30:00", at(day, "03:30:00", after)],
  ])("set at %s it falls on the first instant the clock shows after it", (time, want) => {
    const [h, mi, s] = time.split(":").map(Number);
    expect(localDate(y, m - 1, d, h, mi, s)).toEqual(want);
    expect(addDays(localDate(y, m - 1, d - 1, h, mi, s), 1)).toEqual(want);
  });

  test("a daily series at 02:30 reminds at 03:00 that night and at 02:30 again after it, in the calendar and instance by instance", () => {
    const eve = dayAfter(day, -1);
    const first = todo("s", { text: "吃药", date: eve, remindRepeat: "daily", remindAt: at(eve, "02:30:00", before).toISOString() });
    const want = [at(day, "03:00:00", after), at(dayAfter(day, 1), "02:30:00", after), at(dayAfter(day, 2), "02:30:00", after)];

    const shown = expandTodosInRange([first], eve, dayAfter(day, 2));
    expect(shown.slice(1).map((t) => new Date(t.remindAt!))).toEqual(want);

    const list = [first];
    const made: Date[] = [];
    for (let i = 0; i < 3; i++) {
      const current = { ...list[list.length - 1], done: true };
      list[list.length - 1] = current;
      const next = nextRepeatInstance(current, list);
      made.push(new Date(next!.request.remindAt!));
      list.push(todo(`n${i}`, { ...next!.request, text: current.text, date: next!.date }));
    }
    expect(made).toEqual(want);
  });
});
