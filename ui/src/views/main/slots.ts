// What the main window leaves to other parts of the interface: the panels of the side
// column, the sync button and window-wide background parts, each given as a render
// function, and the hook after every save.

import type { ReactNode } from "react";
import type { AppConfig } from "../../lib/appConfig";
import type { NoteSortMode } from "../../lib/noteSort";

export interface MainWindowSlots {
  /** The todo panel, given the id it should scroll to. */
  todoPanel?: (props: { scrollToId: string | null; onScrolled(): void }) => ReactNode;
  settingsPanel?: (props: {
    config: AppConfig;
    onChange(config: AppConfig): void;
    onMigrateDataDir(): void;
    onOpenAbout(): void;
    onOpenRecycle(): void;
    onClose(): void;
    onBack?(): void;
    noteSortMode: NoteSortMode;
    noteSortReversed: boolean;
    onNoteSortMode(mode: NoteSortMode): void;
    onNoteSortReversed(reversed: boolean): void;
  }) => ReactNode;
  accountPanel?: (props: { onClose(): void; onOpenSettings(): void }) => ReactNode;
  aboutPanel?: (props: { onClose(): void }) => ReactNode;
  syncButton?: () => ReactNode;
  /** Called after every successful save (the sync after a save). */
  onSaved?: () => void;
  /**
   * Window-wide parts without a place of their own (the reminder scheduler, the sync
   * wiring), mounted once the start-up list was applied: the first rows do not wait for them.
   */
  background?: () => ReactNode;
}
