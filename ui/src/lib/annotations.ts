// The image annotator's drawing model: annotation kinds, pointer mapping into image
// pixels, zoom limits, and the rendering of the annotation list onto a 2D canvas
// context. Points are in the image's natural pixels, never screen pixels.

import { TEXT_PALETTE } from "./noteDialect";

export interface Point {
  x: number;
  y: number;
}

export type ShapeKind = "arrow" | "rect" | "ellipse";
export type AnnotationTool = "brush" | ShapeKind | "text" | "mosaic";

export type Annotation =
  | { kind: "brush"; color: string; size: number; points: Point[] }
  | { kind: ShapeKind; color: string; size: number; from: Point; to: Point }
  | { kind: "text"; color: string; size: number; at: Point; text: string }
  | { kind: "mosaic"; size: number; from: Point; to: Point };

export const ANNOTATION_TOOLS: readonly AnnotationTool[] = ["brush", "arrow", "rect", "ellipse", "text", "mosaic"];
export const ANNOTATION_COLORS: readonly string[] = TEXT_PALETTE;
export const ANNOTATION_SIZES: readonly number[] = [2, 4, 8, 14, 24];
export const DEFAULT_ANNOTATION_COLOR = "#e5484d";
export const DEFAULT_ANNOTATION_SIZE = 4;
export const MIN_ZOOM = 0.2;
export const MAX_ZOOM = 5;
const MOSAIC_BLOCK = 12;
const MIN_SHAPE_MOVE = 3;

/** A zoom value within [0.2, 5], rounded to two decimals. */
export function clampZoom(zoom: number): number {
  const clamped = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  return Math.round(clamped * 100) / 100;
}

/** A pointer position in image pixels, given the canvas's displayed box and the natural size. */
export function pointerToImage(
  clientX: number,
  clientY: number,
  box: { left: number; top: number; width: number; height: number },
  naturalWidth: number,
  naturalHeight: number,
): Point {
  return {
    x: ((clientX - box.left) / box.width) * naturalWidth,
    y: ((clientY - box.top) / box.height) * naturalHeight,
  };
}

/** Whether a drag moved less than 3 image pixels both horizontally and vertically. */
export function isTooShortDrag(from: Point, to: Point): boolean {
  return Math.abs(to.x - from.x) < MIN_SHAPE_MOVE && Math.abs(to.y - from.y) < MIN_SHAPE_MOVE;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The rectangle spanned by two points. */
export function spannedRect(from: Point, to: Point): Rect {
  return {
    left: Math.min(from.x, to.x),
    top: Math.min(from.y, to.y),
    width: Math.abs(to.x - from.x),
    height: Math.abs(to.y - from.y),
  };
}

/** The arrow's shaft end and head triangle (the tip first). */
export function arrowGeometry(from: Point, to: Point, size: number): { shaftEnd: Point; head: [Point, Point, Point] } {
  const length = Math.max(12, size * 3.6);
  const angle = Math.atan2(to.y - from.y, to.x - from.x);
  const shaftEnd = { x: to.x - 0.8 * length * Math.cos(angle), y: to.y - 0.8 * length * Math.sin(angle) };
  const corner = (turn: number) => ({
    x: to.x - length * Math.cos(angle + turn),
    y: to.y - length * Math.sin(angle + turn),
  });
  return { shaftEnd, head: [to, corner(-Math.PI / 7), corner(Math.PI / 7)] };
}

/** The canvas font of a text annotation. */
export function annotationFont(size: number): string {
  return `600 ${size * 6}px system-ui, "Microsoft YaHei", sans-serif`;
}

/** The scratch size of a mosaic: about 12-pixel blocks. */
export function mosaicScratchSize(rect: Rect): { width: number; height: number } {
  return {
    width: Math.max(1, Math.round(rect.width / MOSAIC_BLOCK)),
    height: Math.max(1, Math.round(rect.height / MOSAIC_BLOCK)),
  };
}

/** The subset of a 2D context the rendering uses. */
export type DrawingContext = Pick<
  CanvasRenderingContext2D,
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "closePath"
  | "stroke"
  | "fill"
  | "strokeRect"
  | "ellipse"
  | "fillText"
  | "drawImage"
  | "save"
  | "restore"
  | "strokeStyle"
  | "fillStyle"
  | "lineWidth"
  | "lineCap"
  | "lineJoin"
  | "font"
  | "textBaseline"
  | "imageSmoothingEnabled"
>;

export interface Scratch {
  canvas: CanvasImageSource;
  context: Pick<CanvasRenderingContext2D, "drawImage" | "imageSmoothingEnabled"> | null;
}

/**
 * Draws the annotations in list order. A mosaic pixelates the base image's own
 * pixels in its rectangle, so it also hides what was drawn there before it.
 */
export function renderAnnotations(
  ctx: DrawingContext,
  base: CanvasImageSource,
  list: readonly Annotation[],
  makeScratch: (width: number, height: number) => Scratch,
): void {
  for (const item of list) {
    ctx.save();
    switch (item.kind) {
      case "mosaic": {
        const rect = spannedRect(item.from, item.to);
        if (rect.width < 2 || rect.height < 2) break;
        const size = mosaicScratchSize(rect);
        const scratch = makeScratch(size.width, size.height);
        if (!scratch.context) break;
        scratch.context.imageSmoothingEnabled = true;
        scratch.context.drawImage(base, rect.left, rect.top, rect.width, rect.height, 0, 0, size.width, size.height);
        ctx.imageSmoothingEnabled = false;
        ctx.drawImage(scratch.canvas, 0, 0, size.width, size.height, rect.left, rect.top, rect.width, rect.height);
        break;
      }
      case "brush": {
        if (item.points.length === 0) break;
        ctx.strokeStyle = item.color;
        ctx.lineWidth = item.size;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        ctx.moveTo(item.points[0].x, item.points[0].y);
        // A single point still shows as a dot.
        const rest = item.points.length === 1 ? item.points : item.points.slice(1);
        for (const point of rest) ctx.lineTo(point.x, point.y);
        ctx.stroke();
        break;
      }
      case "arrow": {
        const { shaftEnd, head } = arrowGeometry(item.from, item.to, item.size);
        ctx.strokeStyle = item.color;
        ctx.fillStyle = item.color;
        ctx.lineWidth = item.size;
        ctx.lineCap = "round";
        ctx.beginPath();
        ctx.moveTo(item.from.x, item.from.y);
        ctx.lineTo(shaftEnd.x, shaftEnd.y);
        ctx.stroke();
        ctx.beginPath();
        ctx.moveTo(head[0].x, head[0].y);
        ctx.lineTo(head[1].x, head[1].y);
        ctx.lineTo(head[2].x, head[2].y);
        ctx.closePath();
        ctx.fill();
        break;
      }
      case "rect": {
        const rect = spannedRect(item.from, item.to);
        ctx.strokeStyle = item.color;
        ctx.lineWidth = item.size;
        ctx.strokeRect(rect.left, rect.top, rect.width, rect.height);
        break;
      }
      case "ellipse": {
        const rect = spannedRect(item.from, item.to);
        ctx.strokeStyle = item.color;
        ctx.lineWidth = item.size;
        ctx.beginPath();
        ctx.ellipse(rect.left + rect.width / 2, rect.top + rect.height / 2, rect.width / 2, rect.height / 2, 0, 0, Math.PI * 2);
        ctx.stroke();
        break;
      }
      case "text": {
        ctx.fillStyle = item.color;
        ctx.font = annotationFont(item.size);
        ctx.textBaseline = "top";
        ctx.fillText(item.text, item.at.x, item.at.y);
        break;
      }
    }
    ctx.restore();
  }
}
