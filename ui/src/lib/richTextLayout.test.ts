import { expect, test } from "vitest";
import { clampImageWidth, clampToolBox, placeEditorPopup, surfaceContentWidth } from "./richTextLayout";

test.each([
  [200, 50, 600, 250],
  [200, -500, 600, 60],
  [200, 900, 600, 600],
  [200, 10.6, 600.9, 211],
  [50, 0, 30, 60],
])("clampImageWidth(%d, %d, %d) = %d", (start, delta, content, expected) => {
  expect(clampImageWidth(start, delta, content)).toBe(expected);
});

test.each([
  [500, 20, 20, 460],
  [70, 20, 20, 60],
])("surfaceContentWidth(%d, %d, %d) = %d", (width, left, right, expected) => {
  expect(surfaceContentWidth(width, left, right)).toBe(expected);
});

test.each([
  [{ left: 100, top: 50, bottom: 80 }, { left: 100, top: 84 }],
  [{ left: 950, top: 50, bottom: 80 }, { left: 888, top: 84 }],
  [{ left: 2, top: 50, bottom: 80 }, { left: 8, top: 84 }],
  [{ left: 100, top: 700, bottom: 730 }, { left: 100, top: 528 }],
  [{ left: 100, top: 100, bottom: 650 }, { left: 100, top: 8 }],
])("a 104x168 popup at %j opens at %j", (button, expected) => {
  expect(placeEditorPopup(button, { width: 104, height: 168 }, { width: 1000, height: 800 })).toEqual(expected);
});

test.each([
  [{ top: -30, left: -5, width: 100, height: 50 }, { top: 2, left: 0, width: 100, height: 50 }],
  [{ top: 900, left: 700, width: 100, height: 50 }, { top: 480, left: 580, width: 100, height: 50 }],
])("tool box %j within a 600x500 surface", (box, expected) => {
  expect(clampToolBox(box, { width: 600, height: 500, scrollTop: 0 })).toEqual(expected);
});
