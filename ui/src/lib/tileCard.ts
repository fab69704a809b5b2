// The looks of a desktop tile: the card's colours derived from the tile colour, and
// the folded capsule's width and short title.

import { normalizeTileColor } from "./tileColor";

type Rgb = [number, number, number];

function rgbOf(hex: string): Rgb {
  const n = Number.parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function channelLuminance(value: number): number {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** The relative luminance of a colour (0 black to 1 white). */
export function relativeLuminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map(channelLuminance) as Rgb;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Mixes two colours in linear light: each channel is sqrt((1 - t)·a² + t·b²). */
function mix(a: Rgb, b: Rgb, t: number): Rgb {
  return a.map((x, i) => Math.sqrt((1 - t) * x * x + t * b[i] * b[i])) as Rgb;
}

const css = (rgb: Rgb, alpha: number) => `rgba(${rgb.map((c) => Math.round(c)).join(", ")}, ${alpha})`;

export interface TileCardColors {
  /** Ink that reads on the tile colour. */
  contrast: string;
  border: string;
  corner: string;
  emptyText: string;
}

/** The card's colours for a tile colour (normalised first; anything invalid is the default paper). */
export function tileCardColors(tileColor: string | null | undefined): TileCardColors {
  const base = rgbOf(normalizeTileColor(tileColor));
  const contrast = relativeLuminance(base) > 0.18 ? "#1a1a18" : "#ffffff";
  const ink = rgbOf(contrast);
  return {
    contrast,
    border: css(mix(base, ink, 0.18), 0.55),
    corner: css(mix(base, ink, 0.3), 0.26),
    emptyText: css(mix(base, ink, 0.25), 0.4),
  };
}

export const CAPSULE_MIN_WIDTH = 64;
export const CAPSULE_MAX_WIDTH = 280;
export const CAPSULE_SHORT_CHARS = 2;
export const CAPSULE_HOVER_DELAY_MS = 500;
export const CAPSULE_SHORT_TITLE_DELAY_MS = 220;

/** The window width for a capsule whose content measures `contentWidth` px. */
export function capsuleWidth(contentWidth: number): number {
  return Math.min(CAPSULE_MAX_WIDTH, Math.max(CAPSULE_MIN_WIDTH, Math.ceil(contentWidth)));
}

/** The title a narrow capsule shows: its first two UTF-16 code units. */
export function capsuleShortTitle(title: string): string {
  return title.slice(0, CAPSULE_SHORT_CHARS);
}
