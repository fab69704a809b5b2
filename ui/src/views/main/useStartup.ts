// The main window's start-up, run once when it mounts (its first render already shows
// the lists the boot read, when both came): the list is asked for at once
// (the boot asked for it already: this first re-list takes that answer) while the
// window's label, title and size come; then the settings, the first note, a file named
// on the command line, the tiles, the update check and the first-run guide. The
// window-wide background parts are mounted once the first list was applied.

import { useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { takeBootConfig } from "../../api/bootConfig";
import { restoreTileWindows, takeStartupFile } from "../../api/mainWindow";
import { startupUpdateCheck } from "../../api/updates";
import { currentWindow } from "../../bridge";
import type { NoteListUi } from "../../hooks/useNoteListUi";
import { formatError } from "../../lib/errors";
import type { NoteMetadata } from "../../lib/noteTypes";
import { showToast } from "../../lib/toast";
import { APP_VERSION } from "../../lib/version";
import type { NoteSession } from "../../session/noteSession";
import { ensureGuideNote } from "./firstRunGuide";
import type { SettingsHandoff } from "./useSettings";
import type { useTileWindows } from "./useTileWindows";
import type { WindowSize } from "./useWindowSize";

export function useStartup({
  session,
  labelRef,
  windowSize,
  settings,
  ui,
  tiles,
}: {
  session: NoteSession;
  labelRef: RefObject<string>;
  windowSize: WindowSize;
  settings: SettingsHandoff;
  ui: NoteListUi;
  tiles: ReturnType<typeof useTileWindows>;
}): boolean {
  const { t } = useTranslation();
  const started = useRef(false);
  // The categories shown by the first render were folded by it; a category unfolded since stays so.
  const shownAtFirst = useRef(session.getState().categories);
  const [backgroundStarted, setBackgroundStarted] = useState(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      // The list is asked for at once (the boot asked for it already: this first re-list
      // takes that answer); the window's label and size come meanwhile.
      session.setLoading(true);
      const stored = takeBootConfig();
      stored.catch(() => undefined);
      const listing = session.reload();
      listing.catch(() => undefined);
      try {
        labelRef.current = (await currentWindow.label()) || "main";
      } catch {
        labelRef.current = "main";
      }
      const title = `${t("app.name", { defaultValue: "青禾笔记" })} v${APP_VERSION}`;
      document.title = title;
      void currentWindow.setTitle(title).catch(() => undefined);
      await windowSize.restore();
      void session.loadImageBaseDir();
      // The list as read at start, for the first-run guide's check (which reads it itself without one).
      let listed: readonly NoteMetadata[] | undefined;
      // Settings that cannot be read (a damaged config.json) hold up neither the first
      // note nor a file named at start: the window goes on with the default settings.
      try {
        settings.loaded(await stored);
      } catch (error) {
        settings.unreadable(error);
      }
      try {
        const notes = await listing;
        listed = notes;
        ui.collapseCategories(session.getState().categories.filter((name) => !shownAtFirst.current.includes(name)));
        await session.openAtStart(notes);
        const startupFile = await takeStartupFile();
        if (startupFile) await session.openPath(startupFile);
      } catch (error) {
        showToast(formatError(error), "error");
      } finally {
        session.setLoading(false);
        setBackgroundStarted(true);
      }
      void restoreTileWindows()
        .catch(() => undefined)
        .then(() => tiles.seed());
      startupUpdateCheck(true);
      await ensureGuideNote(listed);
    })();
    // Runs once when the window mounts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return backgroundStarted;
}
