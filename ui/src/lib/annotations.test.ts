import { describe, expect, test } from "vitest";
import {
  annotationFont,
  arrowGeometry,
  clampZoom,
  isTooShortDrag,
  mosaicScratchSize,
  pointerToImage,
  renderAnnotations,
  type Annotation,
  type DrawingContext,
} from "./annotations";

test.each([
  [0.1, 0.2],
  [5.3, 5],
  [1.2345, 1.23],
  [0.2 + 0.1, 0.3],
])("clampZoom(%d) = %d", (zoom, expected) => {
  expect(clampZoom(zoom)).toBe(expected);
});

test("a pointer maps to image pixels whatever the zoom", () => {
  const box = { left: 10, top: 20, width: 200, height: 100 };
  expect(pointerToImage(110, 70, box, 800, 400)).toEqual({ x: 400, y: 200 });
});

test.each([
  [{ x: 0, y: 0 }, { x: 2.9, y: -2.9 }, true],
  [{ x: 0, y: 0 }, { x: 3, y: 0 }, false],
  [{ x: 5, y: 5 }, { x: 5, y: 9 }, false],
])("drag %j to %j too short: %s", (from, to, expected) => {
  expect(isTooShortDrag(from, to)).toBe(expected);
});

test("the arrow head has length max(12, 3.6 size) and the shaft stops 0.8 of it short", () => {
  const { shaftEnd, head } = arrowGeometry({ x: 0, y: 0 }, { x: 100, y: 0 }, 10);
  expect(shaftEnd.x).toBeCloseTo(100 - 0.8 * 36);
  expect(head[0]).toEqual({ x: 100, y: 0 });
  expect(head[1].x).toBeCloseTo(100 - 36 * Math.cos(Math.PI / 7));
  expect(head[1].y).toBeCloseTo(36 * Math.sin(Math.PI / 7));
  expect(head[2].y).toBeCloseTo(-36 * Math.sin(Math.PI / 7));
  expect(arrowGeometry({ x: 0, y: 0 }, { x: 0, y: 50 }, 2).shaftEnd.y).toBeCloseTo(50 - 0.8 * 12);
});

test("text at size 24 is drawn 144px high", () => {
  expect(annotationFont(24)).toBe('600 144px system-ui, "Microsoft YaHei", sans-serif');
});

test.each([
  [{ left: 0, top: 0, width: 120, height: 30 }, { width: 10, height: 3 }],
  [{ left: 0, top: 0, width: 5, height: 5 }, { width: 1, height: 1 }],
])("mosaic scratch of %j", (rect, size) => {
  expect(mosaicScratchSize(rect)).toEqual(size);
});

describe("renderAnnotations", () => {
  function recorder() {
    const calls: string[] = [];
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (target, name: string) => (name in target ? target[name] : (...args: unknown[]) => calls.push(`${name}(${args.map((a) => (typeof a === "object" ? "img" : String(a))).join(",")})`)),
      set: (target, name: string, value) => {
        target[name] = value;
        calls.push(`${name}=${value}`);
        return true;
      },
    });
    return { ctx: ctx as unknown as DrawingContext, calls };
  }
  const base = {} as CanvasImageSource;

  test("a mosaic pixelates the base image's pixels, drawn in list order after an arrow", () => {
    const { ctx, calls } = recorder();
    const scratch = recorder();
    const list: Annotation[] = [
      { kind: "arrow", color: "#e5484d", size: 4, from: { x: 0, y: 0 }, to: { x: 50, y: 50 } },
      { kind: "mosaic", size: 4, from: { x: 60, y: 40 }, to: { x: 0, y: 0 } },
    ];
    renderAnnotations(ctx, base, list, () => ({ canvas: {} as CanvasImageSource, context: scratch.ctx }));
    expect(scratch.calls).toContain("drawImage(img,0,0,60,40,0,0,5,3)");
    const arrowFill = calls.indexOf("fill()");
    const mosaicDraw = calls.indexOf("drawImage(img,0,0,5,3,0,0,60,40)");
    expect(arrowFill).toBeGreaterThanOrEqual(0);
    expect(mosaicDraw).toBeGreaterThan(arrowFill);
    expect(calls[mosaicDraw - 1]).toBe("imageSmoothingEnabled=false");
  });

  test("a mosaic thinner than 2 pixels draws nothing", () => {
    const { ctx, calls } = recorder();
    renderAnnotations(ctx, base, [{ kind: "mosaic", size: 4, from: { x: 0, y: 0 }, to: { x: 1, y: 80 } }], () => {
      throw new Error("no scratch expected");
    });
    expect(calls.filter((c) => c.startsWith("drawImage"))).toEqual([]);
  });
});
