// The settings a notepad or note tile follows: its font size, Markdown rendering, the
// save that pins the pad, and the tile colour (which in the system mode follows the
// theme). They come with the first load and with every config-changed.

import { useCallback, useEffect, useMemo, useState } from "react";
import { listen } from "../../bridge";
import { CONFIG_CHANGED_EVENT, type AppConfig } from "../../lib/appConfig";
import { DEFAULT_TILE_COLOR, resolveTileColor } from "../../lib/tileColor";

export interface SurfaceSettings {
  fontSize: number;
  renderMarkdown: boolean;
  saveReturnsToPin: boolean;
  tileColor: string;
  tileColorMode: string;
}

const DEFAULT_SETTINGS: SurfaceSettings = {
  fontSize: 14,
  renderMarkdown: false,
  saveReturnsToPin: false,
  tileColor: DEFAULT_TILE_COLOR,
  tileColorMode: "system",
};

function settingsFrom(config: AppConfig | null | undefined, before: SurfaceSettings): SurfaceSettings {
  if (!config) return before;
  return {
    fontSize: typeof config.surfaceFontSize === "number" ? config.surfaceFontSize : 14,
    renderMarkdown: config.tileRenderMarkdown === true,
    saveReturnsToPin: config.tileSaveReturnsToPin === true,
    tileColor: typeof config.tileColor === "string" ? config.tileColor : before.tileColor,
    tileColorMode: typeof config.tileColorMode === "string" ? config.tileColorMode : before.tileColorMode,
  };
}

export function useSurfaceSettings() {
  const [settings, setSettings] = useState<SurfaceSettings>(DEFAULT_SETTINGS);
  const [themeTick, setThemeTick] = useState(0);

  const follow = useCallback((config: AppConfig | null | undefined) => setSettings((before) => settingsFrom(config, before)), []);

  // Settings that follow config-changed.
  useEffect(() => {
    const stop = listen<AppConfig>(CONFIG_CHANGED_EVENT, follow).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, [follow]);

  // The system tile colour follows the theme attribute.
  useEffect(() => {
    if (typeof MutationObserver !== "function") return;
    const observer = new MutationObserver(() => setThemeTick((n) => n + 1));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  const tileColor = useMemo(
    () => resolveTileColor(settings.tileColorMode, settings.tileColor),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings.tileColorMode, settings.tileColor, themeTick],
  );

  return { settings, follow, tileColor };
}
