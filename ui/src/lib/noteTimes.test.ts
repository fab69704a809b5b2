import { describe, expect, test } from "vitest";
import { deletionTimeText, listStamp, metaStamp } from "./noteTimes";

const local = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi).toISOString();

describe("deletionTimeText", () => {
  const now = new Date(2026, 4, 10, 8, 30);
  test.each([
    ["today", local(2026, 5, 10, 0, 5), "今天 00:05"],
    ["yesterday at 23:59", local(2026, 5, 9, 23, 59), "昨天 23:59"],
    ["two days ago", local(2026, 5, 8, 12, 0), "05-08 12:00"],
    ["last year", local(2025, 12, 31, 7, 3), "12-31 07:03"],
    ["unparsable", "not a time", ""],
  ])("%s", (_label, text, expected) => {
    expect(deletionTimeText(text, now, { today: "今天", yesterday: "昨天" })).toBe(expected);
  });
});

describe("list and meta stamps", () => {
  test.each([
    [local(2026, 3, 4, 5, 6), { date: "03-04", time: "05:06" }, "03-04 05:06"],
    ["", { date: "--", time: "--:--" }, "--"],
    ["garbage", { date: "--", time: "--:--" }, "--"],
  ])("%j", (text, stamp, meta) => {
    expect([listStamp(text), metaStamp(text)]).toEqual([stamp, meta]);
  });
});
