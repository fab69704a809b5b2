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
import { holdOpenEdit } from "../../session/openEdits";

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
    let timer: ReturnType<typeof setTimeout> | null = null;
    // A size still settling is stored by the save hand-off (a quit, the session's end).
    let release: (() => void) | null = null;
    let storing: Promise<void> = Promise.resolve();
    const store = () => (storing = storeNow());
    const storeNow = async () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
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
      } finally {
        if (timer === null) {
          release?.();
          release = null;
        }
      }
    };
    const onResize = () => {
      onBreakpoint();
      if (timer !== null) clearTimeout(timer);
      release ??= holdOpenEdit(() => (timer !== null ? store() : storing));
      timer = setTimeout(() => void store(), RESIZE_SETTLE_MS);
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      query?.removeEventListener?.("change", onBreakpoint);
      if (timer !== null) clearTimeout(timer);
      release?.();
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
