import { describe, expect, test } from "vitest";
import { grownWindowRect } from "./windowFit";

describe("grownWindowRect", () => {
  const area = { x: 0, y: 0, width: 1920, height: 1040 };
  test.each([
    { name: "fits already", current: { x: 100, y: 100, width: 600, height: 500 }, needed: { width: 560, height: 480 }, area, want: null },
    { name: "grows in place", current: { x: 100, y: 100, width: 260, height: 260 }, needed: { width: 520.4, height: 540 }, area, want: { x: 100, y: 100, width: 521, height: 540 } },
    { name: "keeps the wider side", current: { x: 100, y: 100, width: 700, height: 260 }, needed: { width: 520, height: 540 }, area, want: { x: 100, y: 100, width: 700, height: 540 } },
    { name: "moves back inside at the bottom right", current: { x: 1800, y: 900, width: 260, height: 260 }, needed: { width: 520, height: 540 }, area, want: { x: 1400, y: 500, width: 520, height: 540 } },
    { name: "never outgrows the work area", current: { x: 10, y: 40, width: 260, height: 260 }, needed: { width: 900, height: 900 }, area: { x: 0, y: 30, width: 800, height: 600 }, want: { x: 0, y: 30, width: 800, height: 600 } },
    { name: "without a work area it grows in place", current: { x: -50, y: 10, width: 260, height: 260 }, needed: { width: 520, height: 540 }, area: null, want: { x: -50, y: 10, width: 520, height: 540 } },
  ])("$name", ({ current, needed, area, want }) => {
    expect(grownWindowRect(current, needed, area)).toEqual(want);
  });
});
