// Commands of the desktop surfaces (note tiles, notepads, the todo tile and the
// calendar window): their layer, their paint log, folding into a capsule and moving
// the window. One wrapper per command; none catches.

import { invoke } from "../bridge";
import { currentWindow } from "../bridge/window";

let ownLabel: Promise<string> | null = null;
/** The label of the window this page runs in, read once (a failed read is tried again next time). */
export const ownWindowLabel = (): Promise<string> =>
  (ownLabel ??= currentWindow.label().catch((error: unknown) => {
    ownLabel = null;
    throw error;
  }));

export type TileLayer = "top" | "default" | "bottom";

export const tileLayerGet = (noteId: string) => invoke<TileLayer>("tile_layer_get", { noteId });
export const tileLayerSet = (noteId: string, layer: TileLayer, windowLabel: string) =>
  invoke<void>("tile_layer_set", { noteId, layer, windowLabel });
export const tilePaintReport = (label: string, stage: string) => invoke<void>("tile_paint_report", { label, stage });
export const setWindowTileSurface = (windowLabel: string, isTile: boolean) =>
  invoke<void>("set_window_tile_surface", { windowLabel, isTile });
export const startWindowDragWithOffset = (dx: number, dy: number) =>
  invoke<void>("start_window_drag_with_offset", { dx, dy });
export const openNoteInEditor = (noteId: string) => invoke<void>("open_note_in_editor", { noteId });

/** Folds the window into a capsule (true) or unfolds it; when folding, true means the left edge. */
export const setWindowCapsule = (label: string, collapsed: boolean) =>
  invoke<boolean>("set_window_capsule", { label, collapsed });
/** Sets a folded window's width (logical px, animated by the host); true means the left edge. */
export const resizeWindowCapsule = (label: string, width: number) =>
  invoke<boolean>("resize_window_capsule", { label, width });
/** Docks a dragged capsule at the nearest screen edge again. */
export const snapWindowCapsule = (label: string) => invoke<boolean>("snap_window_capsule", { label });
/** Hands a notepad window back to the host, which hides it for reuse. */
export const recycleNotepadWindow = (label: string) => invoke<void>("recycle_notepad_window", { label });
