// The tile (floating note) windows: which notes have one (read from the host at start,
// after the restored tiles opened and whenever a tile window closed, then kept by this
// window's toggles and the host's word that a tile window closed) and the editor bar's
// tile button (a note is saved before its tile opens).

import { useCallback, useEffect, useState } from "react";
import { listOpenNoteTiles, toggleTileWindow } from "../../api/mainWindow";
import { listen } from "../../bridge";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";

export function useTileWindows(session: NoteSession) {
  const [openTiles, setOpenTiles] = useState<ReadonlySet<string>>(new Set());

  /** Takes the set from the tile windows that are open now. */
  const seed = useCallback(async () => {
    try {
      const ids = await listOpenNoteTiles();
      // The same tiles as before keep the set, so the window does not render again.
      setOpenTiles((set) => (ids.length === set.size && ids.every((id) => set.has(id)) ? set : new Set(ids)));
    } catch {
      // The set stays as it is.
    }
  }, []);

  useEffect(() => {
    void seed();
    const stop = listen<string>("tile-window-closed", (id) => {
      setOpenTiles((set) => {
        if (!set.has(id)) return set;
        const next = new Set(set);
        next.delete(id);
        return next;
      });
      // A tile that closes because its text now stands in another note has opened that note's tile.
      void seed();
    }).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, [seed]);

  const toggleTile = async () => {
    const { openId: id, openIsExternal } = session.getState();
    if (id === null || openIsExternal) return;
    if (!openTiles.has(id) && !(await session.saveForSwitch())) return;
    try {
      const open = await toggleTileWindow(id, null);
      setOpenTiles((set) => {
        const next = new Set(set);
        if (open) next.add(id);
        else next.delete(id);
        return next;
      });
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  return { openTiles, toggleTile, seed };
}
