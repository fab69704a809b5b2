import { describe, expect, test } from "vitest";
import { fitPopupPosition } from "./popup";

const win = { width: 800, height: 600 };

describe("fitPopupPosition", () => {
  test.each([
    { name: "fits where wanted", point: { x: 100, y: 100 }, size: { width: 150, height: 200 }, want: { x: 100, y: 100 } },
    { name: "bottom-right corner opens up and left", point: { x: 790, y: 590 }, size: { width: 150, height: 200 }, want: { x: 640, y: 390 } },
    { name: "right edge opens left only", point: { x: 700, y: 50 }, size: { width: 150, height: 100 }, want: { x: 550, y: 50 } },
    { name: "exactly touching the margin stays", point: { x: 646, y: 396 }, size: { width: 150, height: 200 }, want: { x: 646, y: 396 } },
    { name: "one pixel past the margin flips", point: { x: 647, y: 397 }, size: { width: 150, height: 200 }, want: { x: 497, y: 197 } },
    { name: "flipping past the left edge clamps to the margin", point: { x: 100, y: 10 }, size: { width: 760, height: 50 }, want: { x: 4, y: 10 } },
    { name: "negative point clamps to the margin", point: { x: -20, y: -5 }, size: { width: 100, height: 100 }, want: { x: 4, y: 4 } },
    { name: "popup larger than the window is cut to it", point: { x: 400, y: 300 }, size: { width: 2000, height: 2000 }, want: { x: 4, y: 4 } },
  ])("$name", ({ point, size, want }) => {
    expect(fitPopupPosition(point, size, win)).toEqual(want);
  });

  test.each([
    { margin: 10, point: { x: 790, y: 590 }, want: { x: 640, y: 390 } },
    { margin: 0, point: { x: 0, y: 0 }, want: { x: 0, y: 0 } },
  ])("margin $margin", ({ margin, point, want }) => {
    expect(fitPopupPosition(point, { width: 150, height: 200 }, win, margin)).toEqual(want);
  });

  test("a window smaller than twice the margin keeps the popup at the margin", () => {
    expect(fitPopupPosition({ x: 3, y: 3 }, { width: 50, height: 50 }, { width: 6, height: 6 })).toEqual({ x: 4, y: 4 });
  });
});
