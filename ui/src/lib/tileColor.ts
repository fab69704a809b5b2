// Tile colours: the stored tile colour normalised, or the theme's colour in mode "system".

export const DEFAULT_TILE_COLOR = "#f6f3ec";
export const DARK_TILE_COLOR = "#191919";

/** Six or three hex digits (with or without "#", any case) as "#rrggbb"; else the default. */
export function normalizeTileColor(color: string | null | undefined): string {
  const hex = (color ?? "").trim().replace(/^#/, "");
  if (/^[0-9a-fA-F]{6}$/.test(hex)) return `#${hex.toLowerCase()}`;
  if (/^[0-9a-fA-F]{3}$/.test(hex)) {
    return `#${[...hex.toLowerCase()].map((d) => d + d).join("")}`;
  }
  return DEFAULT_TILE_COLOR;
}

export function resolveTileColor(mode: string | null | undefined, color: string | null | undefined): string {
  if (mode === "system") {
    return document.documentElement.getAttribute("data-theme") === "dark" ? DARK_TILE_COLOR : DEFAULT_TILE_COLOR;
  }
  return normalizeTileColor(color);
}
