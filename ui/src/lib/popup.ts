// Keeps a popup inside the window: opens it to the left of / above the wanted point
// when it would pass the right / bottom edge, then clamps it to the margin.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export const POPUP_MARGIN = 4;

export function fitPopupPosition(point: Point, popup: Size, windowSize: Size, margin = POPUP_MARGIN): Point {
  const usableW = Math.max(0, windowSize.width - 2 * margin);
  const usableH = Math.max(0, windowSize.height - 2 * margin);
  const w = Math.min(popup.width, usableW);
  const h = Math.min(popup.height, usableH);
  let x = point.x;
  let y = point.y;
  if (x + w > windowSize.width - margin) x -= w;
  if (y + h > windowSize.height - margin) y -= h;
  x = Math.min(Math.max(x, margin), Math.max(margin, windowSize.width - w - margin));
  y = Math.min(Math.max(y, margin), Math.max(margin, windowSize.height - h - margin));
  return { x, y };
}
