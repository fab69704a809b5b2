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
