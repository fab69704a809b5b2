// Which side panel the main window shows, and the settings record it saves.

import type { AppConfig } from "../../lib/appConfig";
import { normalizeTileColor } from "../../lib/tileColor";

export type SidePanel = "todo" | "settings" | "about" | "recycle" | "account" | null;

/** Which side panel shows: about, recycle, settings (once loaded), account, todo, in this order. */
export function chooseSidePanel(flags: {
  about: boolean;
  recycle: boolean;
  settings: boolean;
  settingsLoaded: boolean;
  account: boolean;
  todo: boolean;
}): SidePanel {
  if (flags.about) return "about";
  if (flags.recycle) return "recycle";
  if (flags.settings && flags.settingsLoaded) return "settings";
  if (flags.account) return "account";
  if (flags.todo) return "todo";
  return null;
}

/** The record `config_save` receives: view mode and tile colour normalised. */
export function normalizeSettingsForSave(config: AppConfig): AppConfig {
  const mode = config.defaultViewMode === "edit" ? "edit" : "split";
  return { ...config, defaultViewMode: mode, tileColor: normalizeTileColor(config.tileColor) };
}
