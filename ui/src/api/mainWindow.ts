// Host commands that only the main window calls, each forwarding its camelCase
// arguments unchanged. None catches; the callers decide how a failure shows.

import { invoke } from "../bridge";

export interface WindowBoundsArg {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const notesBackupOriginal = (noteId: string, content: string) =>
  invoke<string>("notes_backup_original", { noteId, content });
export const takeStartupFile = () => invoke<string | null>("take_startup_file");
export const restoreTileWindows = () => invoke<void>("restore_tile_windows");
export const toggleCalendarWindow = (bounds: WindowBoundsArg | null = null) =>
  invoke<boolean>("toggle_calendar_window", { bounds });
export const toggleTileWindow = (noteId: string, bounds: WindowBoundsArg | null = null) =>
  invoke<boolean>("toggle_tile_window", { noteId, bounds });

export interface TodoItem {
  id: string;
  text: string;
  group: string;
  [key: string]: unknown;
}
export const todosList = () => invoke<TodoItem[]>("todos_list");
export const todosAdd = (text: string, parentId: string | null, date: string | null) =>
  invoke<TodoItem>("todos_add", { text, parentId, date });
export const todosUpdate = (id: string, request: Record<string, unknown>) =>
  invoke<TodoItem>("todos_update", { id, request });
