// The settings record of the host (config.json) as the interface reads it. Only the
// keys the interface uses are typed; the host sends the whole record and the
// interface hands it back whole on save.

export interface AppConfig {
  locale?: string;
  theme?: string;
  dataDir?: string;
  closeToTray?: boolean;
  autostart?: boolean;
  globalShortcut?: string;
  toggleVisibilityShortcut?: string;
  focusTilesShortcut?: string;
  openAtCursor?: boolean;
  rememberSurfaceSize?: boolean;
  surfaceSizes?: Record<string, { width: number; height: number }>;
  surfaceWidth?: number | null;
  surfaceHeight?: number | null;
  defaultViewMode?: string;
  noteAutoSave?: boolean;
  externalFileAutoSave?: boolean;
  noteSurfaceAutoSave?: boolean;
  fontSize?: number;
  surfaceFontSize?: number;
  lineHeight?: number;
  tabIndentSize?: number;
  tileColor?: string;
  tileColorMode?: string;
  tileRenderMarkdown?: boolean;
  tileSaveReturnsToPin?: boolean;
  tileCtrlClose?: boolean;
  deleteSoundEnabled?: boolean;
  todoDoneSoundEnabled?: boolean;
  reminderPopupEnabled?: boolean;
  reminderSoundEnabled?: boolean;
  calendarReminderEnabled?: boolean;
  backgroundImagePath?: string;
  backgroundFit?: string;
  backgroundDim?: number;
  backgroundBlur?: number;
  backgroundScale?: number;
  backgroundPositionX?: number;
  backgroundPositionY?: number;
  [key: string]: unknown;
}

export const CONFIG_CHANGED_EVENT = "config-changed";

const sameValue = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The keys whose values differ between two settings records (a key absent on one side included). */
export function changedKeys(before: AppConfig | null | undefined, after: AppConfig): string[] {
  const keys = new Set([...Object.keys(before ?? {}), ...Object.keys(after)]);
  return [...keys].filter((key) => !sameValue(before?.[key], after[key]));
}

/**
 * `base` with the values of `keys` taken from `edited` (a key absent there is removed):
 * the user's edits laid over settings that others (the tray, a resized tile, another
 * window) may have changed since the edited record was read.
 */
export function withEdits(base: AppConfig, edited: AppConfig, keys: Iterable<string>): AppConfig {
  const out: AppConfig = { ...base };
  for (const key of keys) {
    if (key in edited) out[key] = edited[key];
    else delete out[key];
  }
  return out;
}
