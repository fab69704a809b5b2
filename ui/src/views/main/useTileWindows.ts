// The tile (floating note) windows opened from this window: which notes have one, the
// editor bar's tile button (a note is saved before its tile opens), and the host's word
// that a tile window closed.

import { useEffect, useState } from "react";
import { toggleTileWindow } from "../../api/mainWindow";
import { listen } from "../../bridge";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "./noteSession";

export function useTileWindows(session: NoteSession) {
  const [openTiles, setOpenTiles] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    const stop = listen<string>("tile-window-closed", (id) =>
      setOpenTiles((set) => {
        if (!set.has(id)) return set;
        const next = new Set(set);
        next.delete(id);
        return next;
      }),
    ).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, []);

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

  return { openTiles, toggleTile };
}
