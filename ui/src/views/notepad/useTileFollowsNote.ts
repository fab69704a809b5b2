// A note tile's window is named after its note ("tile-" and the note's label part): the
// host records, restores and reports open tiles by that name. When the surface comes to
// hold another note (its text stored again as a new note after its own was deleted
// elsewhere), the window of the new note's tile takes its place, size and layer, and
// this one closes, so that the main window, the tile records and the next start see the
// tile as the new note's.

import { useEffect, useRef, type MutableRefObject, type RefObject } from "react";
import { toggleTileWindow } from "../../api/mainWindow";
import { ownWindowLabel, tileLayerGet, tileLayerSet } from "../../api/surfaces";
import { currentWindow } from "../../bridge/window";
import { formatError } from "../../lib/errors";
import type { NotepadStatus, SurfaceMode } from "../../lib/notepad";
import { showToast } from "../../lib/toast";

/** The label of a note's tile window, as the host makes it. */
export const noteTileLabel = (noteId: string) => `tile-${noteId.replace(/[^A-Za-z0-9_-]/g, "-").replace(/^-+|-+$/g, "")}`;

interface TileState {
  /** The surface's mode and tile editing as of the last render. */
  view: RefObject<{ mode: SurfaceMode; editing: boolean }>;
  /** The session's status as of the last change. */
  latest: RefObject<{ status: NotepadStatus }>;
  folded: boolean;
  noteId: string | null;
  status: NotepadStatus;
  /** The note the window was opened for. */
  initialNoteId: string | undefined;
}

/** Returns the flag the surface sets while the tile closes or folds: it then stays the window it is. */
export function useTileFollowsNote({ view, latest, folded, noteId, status, initialNoteId }: TileState): MutableRefObject<boolean> {
  const moving = useRef(false);
  const leaving = useRef(false);
  const { mode, editing } = view.current;
  useEffect(() => {
    // Asked again before the move: a double click for editing may come meanwhile.
    const settled = () => view.current.mode === "tile" && !view.current.editing && !leaving.current && latest.current.status !== "dirty";
    // Only a settled tile moves: while it is edited (or holds unsaved keys) the next save
    // comes first; one that closes or folds stays (a folded one moves once unfolded).
    if (mode !== "tile" || editing || folded || status === "dirty" || !settled() || !noteId || !initialNoteId || moving.current) return;
    if (noteTileLabel(noteId) === noteTileLabel(initialNoteId)) return;
    moving.current = true;
    void (async () => {
      const own = await ownWindowLabel().catch(() => null);
      // A notepad shown as a tile is not named after its note.
      if (own !== noteTileLabel(initialNoteId) || !settled()) {
        moving.current = false;
        return;
      }
      const bounds = await (async () => {
        const [position, size] = await Promise.all([currentWindow.outerPosition(), currentWindow.innerSize()]);
        return { x: position.x, y: position.y, width: size.width, height: size.height };
      })().catch(() => null);
      const layer = await tileLayerGet(initialNoteId).catch(() => "default" as const);
      // Double-clicked for editing, or closing, meanwhile: the move waits for the next settled state.
      if (!settled()) {
        moving.current = false;
        return;
      }
      if (layer !== "default") await tileLayerSet(noteId, layer, noteTileLabel(noteId)).catch(() => undefined);
      // Hidden first, so that the new tile takes this one's place instead of stepping below it.
      await currentWindow.hide().catch(() => undefined);
      try {
        await toggleTileWindow(noteId, bounds);
      } catch (error) {
        moving.current = false;
        await currentWindow.show().catch(() => undefined);
        showToast(formatError(error));
        return;
      }
      await currentWindow.close().catch(() => undefined);
    })();
  }, [view, latest, mode, editing, folded, noteId, status, initialNoteId]);
  return leaving;
}
