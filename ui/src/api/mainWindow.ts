// Host commands that only the main window calls, each forwarding its camelCase
// arguments unchanged. None catches; the callers decide how a failure shows.

import { invoke } from "../bridge";

export interface WindowBoundsArg {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const takeStartupFile = () => invoke<string | null>("take_startup_file");
/** The events the host emitted at start-up, before this page could hear them; answered once. */
export const takeStartupEvents = () => invoke<{ event: string; payload: unknown }[]>("take_startup_events");
export const restoreTileWindows = () => invoke<void>("restore_tile_windows");
export const listOpenNoteTiles = () => invoke<string[]>("list_open_note_tiles");
export const quitApplication = (skipSave: boolean) => invoke<void>("quit_application", { skipSave });
export const toggleCalendarWindow = (bounds: WindowBoundsArg | null = null) =>
  invoke<boolean>("toggle_calendar_window", { bounds });
export const toggleTileWindow = (noteId: string, bounds: WindowBoundsArg | null = null) =>
  invoke<boolean>("toggle_tile_window", { noteId, bounds });

export { addTodo as todosAdd, listTodos as todosList, updateTodo as todosUpdate, type TodoItem } from "./todos";
