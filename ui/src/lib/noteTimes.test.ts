import { describe, expect, test } from "vitest";
import { describeInDstZones } from "../test/timeZones";
import { deletionTimeText, listStamp, metaStamp } from "./noteTimes";

const local = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi).toISOString();

describeInDstZones("deletionTimeText", () => {
  const words = { today: "今天", yesterday: "昨天" };
  // Times are built inside each test, in the zone it runs under.
  test.each([
    ["today", () => local(2026, 5, 10, 0, 5), "今天 00:05"],
    ["yesterday at 23:59", () => local(2026, 5, 9, 23, 59), "昨天 23:59"],
    ["two days ago", () => local(2026, 5, 8, 12, 0), "05-08 12:00"],
    ["last year", () => local(2025, 12, 31, 7, 3), "12-31 07:03"],
    ["unparsable", () => "not a time", ""],
  ])("%s", (_label, text, expected) => {
    expect(deletionTimeText(text(), new Date(2026, 4, 10, 8, 30), words)).toBe(expected);
  });

  // In the first hour after midnight following a 23-hour day, 24 hours back is two days back.
  test.each(["2026-03-08", "2026-03-29", "2026-04-05", "2026-10-04", "2026-10-25", "2026-11-01"])("the day after %s says yesterday for it", (key) => {
    const [y, m, d] = key.split("-").map(Number);
    for (const [h, mi] of [[0, 10], [0, 50]]) {
      const now = new Date(y, m - 1, d + 1, h, mi);
      expect(deletionTimeText(local(y, m, d, 12, 0), now, words)).toBe("昨天 12:00");
      const before = new Date(y, m - 1, d - 1, 23, 30);
      const stamp = `${String(before.getMonth() + 1).padStart(2, "0")}-${String(before.getDate()).padStart(2, "0")} 23:30`;
      expect(deletionTimeText(before.toISOString(), now, words)).toBe(stamp);
    }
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
