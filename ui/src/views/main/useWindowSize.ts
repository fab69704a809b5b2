// The main window's size memory and layout flags: the stored normal size (and whether
// it was maximized) is restored at start-up and written after each resize settles
// (or at once by the save hand-off);
// `compact` follows the narrow-window breakpoint, `maximized` the window's state.
// The breakpoint is taken from the media query's own "change" too: the desktop web view
// sends the resize event before it works out the query's new answer, so a resize alone
// could leave the panel lying over the editor after the window was widened again.

import { useCallback, useEffect, useState } from "react";
import { currentWindow } from "../../bridge";
import { readJson, STORAGE_KEYS, writeJson } from "../../lib/storage";
import { parseStoredSize, sizeToStore, windowToRestore } from "../../lib/windowSize";
import { delayedSave } from "../../session/openEdits";

const COMPACT_QUERY = "(max-width: 1079px)";
const RESIZE_SETTLE_MS = 400;

export interface WindowSize {
  compact: boolean;
  maximized: boolean;
  /** Restores the stored size and reads the maximized state (start-up). */
  restore(): Promise<void>;
  toggleMaximize(): void;
}

export function useWindowSize(): WindowSize {
  const [compact, setCompact] = useState(() => window.matchMedia?.(COMPACT_QUERY).matches ?? false);
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    const query = window.matchMedia?.(COMPACT_QUERY);
    const onBreakpoint = () => {
      if (query) setCompact(query.matches);
    };
    query?.addEventListener?.("change", onBreakpoint);
    // A size still settling is stored by the save hand-off (a quit, the session's end).
    const sizeSave = delayedSave(async () => {
      try {
        const isMax = await currentWindow.isMaximized();
        setMaximized(isMax);
        let current: { width: number; height: number } | null = null;
        if (!isMax) {
          const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
          current = { width: size.width / scale, height: size.height / scale };
        }
        writeJson(STORAGE_KEYS.mainWindowSize, sizeToStore(parseStoredSize(readJson(STORAGE_KEYS.mainWindowSize)), isMax, current));
      } catch {
        // the size memory is best effort
      }
    }, RESIZE_SETTLE_MS);
    const onResize = () => {
      onBreakpoint();
      sizeSave.schedule();
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      query?.removeEventListener?.("change", onBreakpoint);
      sizeSave.cancel();
    };
  }, []);

  const restore = useCallback(async () => {
    try {
      const { size, maximize } = windowToRestore(parseStoredSize(readJson(STORAGE_KEYS.mainWindowSize)), window.screen);
      if (size) {
        const scale = await currentWindow.scaleFactor();
        await currentWindow.setSize({ width: Math.round(size.width * scale), height: Math.round(size.height * scale) });
      }
      if (maximize) await currentWindow.maximize();
    } catch {
      // a size that cannot be restored is ignored
    }
    try {
      setMaximized(await currentWindow.isMaximized());
    } catch {
      // the button shows "maximize"
    }
  }, []);

  const toggleMaximize = useCallback(() => {
    void currentWindow
      .toggleMaximize()
      .then(() => currentWindow.isMaximized())
      .then(setMaximized)
      .catch(() => undefined);
  }, []);

  return { compact, maximized, restore, toggleMaximize };
}
