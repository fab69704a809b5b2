// The main window's size memory: which stored size is restored at start and which
// size is stored after a resize.

export interface StoredWindowSize {
  width: number;
  height: number;
  maximized: boolean;
}

const MIN_W = 600;
const MIN_H = 400;
const MAX_SIDE = 10000;

const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The stored record, or null when it is missing or lacks numeric sizes. */
export function parseStoredSize(value: unknown): StoredWindowSize | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (!num(v.width) || !num(v.height)) return null;
  return { width: v.width, height: v.height, maximized: v.maximized === true };
}

/** The logical size to restore, cut to the screen's available area; null when too small to use. */
export function sizeToRestore(
  stored: StoredWindowSize | null,
  screen: { availWidth: number; availHeight: number },
): { width: number; height: number } | null {
  if (!stored || stored.width < MIN_W || stored.height < MIN_H) return null;
  return {
    width: Math.min(stored.width, Math.max(MIN_W, screen.availWidth)),
    height: Math.min(stored.height, Math.max(MIN_H, screen.availHeight)),
  };
}

/**
 * What the start restores: the stored normal size when usable, and the maximized
 * state even when no normal size was ever stored (a window maximized at once).
 */
export function windowToRestore(
  stored: StoredWindowSize | null,
  screen: { availWidth: number; availHeight: number },
): { size: { width: number; height: number } | null; maximize: boolean } {
  return { size: sizeToRestore(stored, screen), maximize: stored?.maximized === true };
}

/**
 * The record to store after a resize: a maximized window keeps the last normal size;
 * otherwise the current logical inner size, unless it is out of range.
 */
export function sizeToStore(
  stored: StoredWindowSize | null,
  maximized: boolean,
  current: { width: number; height: number } | null,
): StoredWindowSize {
  let width = stored?.width ?? 0;
  let height = stored?.height ?? 0;
  if (!maximized && current) {
    const w = Math.round(current.width);
    const h = Math.round(current.height);
    const ok = num(w) && num(h) && w >= MIN_W && h >= MIN_H && w <= MAX_SIDE && h <= MAX_SIDE;
    if (ok) {
      width = w;
      height = h;
    }
  }
  return { width, height, maximized };
}
