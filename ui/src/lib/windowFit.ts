// The rectangle a window grows to so that its content fits: every size here is
// in physical pixels, the window's inner size at its outer position (the
// surfaces are frameless, so both coincide).

export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The window grown to at least `needed` (width and height), kept inside the
 * work area: never wider or higher than it, and moved left or up when the
 * grown window would end past its right or bottom edge. Null when the window
 * already holds what is needed (or cannot grow any further).
 */
export function grownWindowRect(current: WindowRect, needed: { width: number; height: number }, area: WindowRect | null): WindowRect | null {
  let width = Math.max(current.width, Math.ceil(needed.width));
  let height = Math.max(current.height, Math.ceil(needed.height));
  if (area) {
    width = Math.max(current.width, Math.min(width, area.width));
    height = Math.max(current.height, Math.min(height, area.height));
  }
  if (width === current.width && height === current.height) return null;
  let { x, y } = current;
  if (area) {
    x = Math.max(area.x, Math.min(x, area.x + area.width - width));
    y = Math.max(area.y, Math.min(y, area.y + area.height - height));
  }
  return { x, y, width, height };
}
