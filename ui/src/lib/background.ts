// The background picture settings of AppConfig, with their defaults and ranges.

export type BackgroundFit = "cover" | "contain" | "repeat";

export interface BackgroundSettings {
  imagePath: string;
  fit: BackgroundFit;
  dim: number;
  blur: number;
  scale: number;
  positionX: number;
  positionY: number;
}

function numberIn(value: unknown, fallback: number, min: number, max: number): number {
  const n = typeof value === "number" && Number.isFinite(value) ? value : fallback;
  return Math.min(max, Math.max(min, n));
}

/** Reads the background keys of a settings record; a trimmed empty path means none. */
export function backgroundSettingsOf(config: Record<string, unknown> | null | undefined): BackgroundSettings {
  const c = config ?? {};
  const fit = c.backgroundFit === "contain" || c.backgroundFit === "repeat" ? c.backgroundFit : "cover";
  return {
    imagePath: typeof c.backgroundImagePath === "string" ? c.backgroundImagePath.trim() : "",
    fit,
    dim: numberIn(c.backgroundDim, 0.25, 0, 1),
    blur: numberIn(c.backgroundBlur, 0, 0, 20),
    scale: numberIn(c.backgroundScale, 1, 0.5, 2),
    positionX: numberIn(c.backgroundPositionX, 50, 0, 100),
    positionY: numberIn(c.backgroundPositionY, 50, 0, 100),
  };
}
