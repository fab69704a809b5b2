import { expect, test } from "vitest";
import { clampOffset, gestureStep, placement, sourceSquare, wheelZoom } from "./avatarCrop";

const wide = { width: 400, height: 200 };
const tall = { width: 100, height: 300 };

test.each([
  // box, picture, zoom, offset -> drawn rectangle
  ["a wide picture covers the box by its height", 288, wide, 1, { x: 0, y: 0 }, { width: 576, height: 288, left: -144, top: 0 }],
  ["a tall picture covers the box by its width", 200, tall, 1, { x: 0, y: 0 }, { width: 200, height: 600, left: 0, top: -200 }],
  ["zoom 2 doubles it around the centre, the offset moves it", 288, wide, 2, { x: 10, y: -20 }, { width: 1152, height: 576, left: -422, top: -164 }],
])("%s", (_name, box, picture, zoom, offset, rect) => {
  expect(placement(box, picture, zoom, offset)).toMatchObject(rect);
});

test.each([
  // box, picture, zoom, offset -> clamped offset
  ["inside the limits it stays", 288, wide, 1, { x: 100, y: 0 }, { x: 100, y: 0 }],
  ["past the side it stops where the edge meets the box", 288, wide, 1, { x: 500, y: 0 }, { x: 144, y: 0 }],
  ["a side without slack cannot move", 288, wide, 1, { x: 0, y: -40 }, { x: 0, y: 0 }],
  ["zoom gives slack on both sides", 288, wide, 2, { x: -1000, y: 1000 }, { x: -432, y: 144 }],
])("offset: %s", (_name, box, picture, zoom, offset, clamped) => {
  const got = clampOffset(box, picture, zoom, offset);
  expect(got.x).toBeCloseTo(clamped.x);
  expect(got.y).toBeCloseTo(clamped.y);
});

test.each([
  [1, 100, 1],
  [1, -200, 1.3],
  [3.9, -1000, 4],
  [2, 400, 1.4],
])("zoom %d after a wheel delta of %d is %d", (zoom, delta, expected) => {
  expect(wheelZoom(zoom, delta)).toBeCloseTo(expected);
});

test.each([
  ["one pointer drags by its movement", { zoom: 2, offset: { x: 0, y: 0 }, pointers: [{ x: 10, y: 10 }] }, [{ x: 40, y: 0 }],
    { zoom: 2, offset: { x: 30, y: -10 } }],
  ["a drag stops at the picture's edge", { zoom: 1, offset: { x: 0, y: 0 }, pointers: [{ x: 0, y: 0 }] }, [{ x: 900, y: 90 }],
    { zoom: 1, offset: { x: 144, y: 0 } }],
  ["a pinch zooms by the ratio of the distances and moves with the midpoint",
    { zoom: 1, offset: { x: 0, y: 0 }, pointers: [{ x: 100, y: 100 }, { x: 200, y: 100 }] },
    [{ x: 60, y: 110 }, { x: 260, y: 110 }], { zoom: 2, offset: { x: 10, y: 10 } }],
  ["a pinch past 4 stops at 4", { zoom: 3, offset: { x: 0, y: 0 }, pointers: [{ x: 0, y: 0 }, { x: 10, y: 0 }] },
    [{ x: -10, y: 0 }, { x: 20, y: 0 }], { zoom: 4, offset: { x: 0, y: 0 } }],
  ["a pinch inwards stops at 1 and re-clamps the offset",
    { zoom: 2, offset: { x: 400, y: 100 }, pointers: [{ x: 0, y: 0 }, { x: 100, y: 0 }] },
    [{ x: 25, y: 0 }, { x: 75, y: 0 }], { zoom: 1, offset: { x: 144, y: 0 } }],
])("gesture: %s", (_name, start, now, expected) => {
  const got = gestureStep(288, wide, start, now);
  expect(got.zoom).toBeCloseTo(expected.zoom);
  expect(got.offset.x).toBeCloseTo(expected.offset.x);
  expect(got.offset.y).toBeCloseTo(expected.offset.y);
});

test.each([
  // box, picture, zoom, offset -> source square in picture pixels
  ["the centred square of a wide picture", 288, wide, 1, { x: 0, y: 0 }, { left: 100, top: 0, side: 200 }],
  ["dragged fully right it shows the left edge", 288, wide, 1, { x: 144, y: 0 }, { left: 0, top: 0, side: 200 }],
  ["zoom 2 shows half the side around the centre", 288, wide, 2, { x: 0, y: 0 }, { left: 150, top: 50, side: 100 }],
  ["a tall picture moved up shows a lower square", 200, tall, 1, { x: 0, y: -100 }, { left: 0, top: 150, side: 100 }],
])("source: %s", (_name, box, picture, zoom, offset, square) => {
  const got = sourceSquare(box, picture, zoom, offset);
  expect(got.left).toBeCloseTo(square.left);
  expect(got.top).toBeCloseTo(square.top);
  expect(got.side).toBeCloseTo(square.side);
});
