// The avatar cropper's geometry: a picture covering a square box of side `box`,
// zoomed from 1 to 4 and moved by an offset that never uncovers the box, and the
// square of the picture that becomes the avatar. Pure.

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;
/** Zoom lost per unit of the wheel's vertical scroll delta. */
export const WHEEL_ZOOM_STEP = 0.0015;
/** The avatar's side in pixels and its JPEG quality. */
export const AVATAR_SIDE = 256;
export const AVATAR_QUALITY = 0.9;
/** The box's side until it is measured. */
export const DEFAULT_BOX = 288;

export interface Point {
  x: number;
  y: number;
}

export interface PictureSize {
  width: number;
  height: number;
}

export interface Placement {
  scale: number;
  width: number;
  height: number;
  left: number;
  top: number;
}

export const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

/** The zoom after a wheel turn of `deltaY`. */
export const wheelZoom = (zoom: number, deltaY: number) => clampZoom(zoom - deltaY * WHEEL_ZOOM_STEP);

/** Where the picture is drawn in the box at this zoom and offset. */
export function placement(box: number, picture: PictureSize, zoom: number, offset: Point): Placement {
  const scale = (box / Math.min(picture.width, picture.height)) * zoom;
  const width = picture.width * scale;
  const height = picture.height * scale;
  return { scale, width, height, left: (box - width) / 2 + offset.x, top: (box - height) / 2 + offset.y };
}

/** The offset moved back so that the picture covers the box. */
export function clampOffset(box: number, picture: PictureSize, zoom: number, offset: Point): Point {
  const { width, height } = placement(box, picture, zoom, { x: 0, y: 0 });
  const limit = (drawn: number, v: number) => {
    const max = Math.max(0, (drawn - box) / 2);
    return Math.min(max, Math.max(-max, v));
  };
  return { x: limit(width, offset.x), y: limit(height, offset.y) };
}

/** The zoom and offset where a gesture began, with its pointers' positions then. */
export interface GestureStart {
  zoom: number;
  offset: Point;
  pointers: readonly Point[];
}

const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);
const midpoint = (a: Point, b: Point) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

/**
 * The zoom and offset for the pointers' current positions: one pointer drags, two
 * pinch (zoom by the ratio of their distances, move by their midpoint); clamped.
 */
export function gestureStep(
  box: number,
  picture: PictureSize,
  start: GestureStart,
  now: readonly Point[],
): { zoom: number; offset: Point } {
  let zoom = start.zoom;
  let moved: Point;
  if (start.pointers.length >= 2 && now.length >= 2) {
    const from = distance(start.pointers[0], start.pointers[1]);
    if (from > 0) zoom = clampZoom(start.zoom * (distance(now[0], now[1]) / from));
    const a = midpoint(start.pointers[0], start.pointers[1]);
    const b = midpoint(now[0], now[1]);
    moved = { x: b.x - a.x, y: b.y - a.y };
  } else if (start.pointers.length >= 1 && now.length >= 1) {
    moved = { x: now[0].x - start.pointers[0].x, y: now[0].y - start.pointers[0].y };
  } else {
    moved = { x: 0, y: 0 };
  }
  const offset = { x: start.offset.x + moved.x, y: start.offset.y + moved.y };
  return { zoom, offset: clampOffset(box, picture, zoom, offset) };
}

/** The square of the picture, in picture pixels, that the box shows. */
export function sourceSquare(box: number, picture: PictureSize, zoom: number, offset: Point) {
  const p = placement(box, picture, zoom, offset);
  return { left: -p.left / p.scale, top: -p.top / p.scale, side: box / p.scale };
}
