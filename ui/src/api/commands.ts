// The shared command client: one small wrapper per host command the interface uses.
// Each forwards exactly the command's camelCase arguments and returns its result;
// none catches. Callers show failures with showToast(formatError(error)) unless
// their view says otherwise.

import { clipboard, invoke, invokeRaw } from "../bridge";
import type { AppConfig } from "../lib/appConfig";
import { blobToDataUrl } from "../lib/imageFiles";
import type { NoteContent, NoteMetadata, SaveNoteRequest, TrashEntry } from "../lib/noteTypes";
import { playDeleteSound } from "../lib/sounds";

// Settings
export const configGet = () => invoke<AppConfig>("config_get");
/**
 * Stores the settings. With `keys`, only those keys of `config` are laid over the
 * settings as the host holds them when it stores them, in one step: a change the
 * host or another window stored since `config` was read stays.
 */
export const configSave = (config: AppConfig, keys?: string[]) =>
  invoke<AppConfig>("config_save", keys ? { config, keys } : { config });
export const configMigrateDataDir = (newDataDir: string) =>
  invoke<AppConfig>("config_migrate_data_dir", { newDataDir });
export interface ShortcutCheckResult {
  available: boolean;
  conflictType: string;
}
export const globalShortcutCheck = (shortcut: string) =>
  invoke<ShortcutCheckResult>("global_shortcut_check", { shortcut });
/** The host swallows key presses and reports them as shortcut-hook-key until recording stops. */
export const startShortcutRecording = () => invoke<void>("start_shortcut_recording");
export const stopShortcutRecording = () => invoke<void>("stop_shortcut_recording");

// Interface preferences file (ui-prefs.json)
export const uiPrefsRead = () => invoke<string | null>("ui_prefs_read");
export const uiPrefsWrite = (json: string) => invoke<void>("ui_prefs_write", { json });

// Notes
export const notesList = () => invoke<NoteMetadata[]>("notes_list");
export const notesGet = (id: string) => invoke<NoteContent>("notes_get", { id });
export const notesCreate = (request: SaveNoteRequest) => invoke<NoteContent>("notes_create", { request });
export const notesUpdate = (id: string, request: SaveNoteRequest) =>
  invoke<NoteContent>("notes_update", { id, request });
/** Keeps a note's text as found before it was first shown in its current form (the first one kept stays). */
export const notesBackupOriginal = (noteId: string, content: string) =>
  invoke<string>("notes_backup_original", { noteId, content });
export const notesDelete = (id: string) => {
  playDeleteSound();
  return invoke<void>("notes_delete", { id });
};
export const notesMoveCategory = (id: string, category: string) =>
  invoke<void>("notes_move_category", { id, category });
export const notesTrashList = () => invoke<TrashEntry[]>("notes_trash_list");
export const notesTrashRestore = (id: string) => invoke<void>("notes_trash_restore", { id });
export const notesReorder = (ids: string[]) => invoke<void>("notes_reorder", { ids });
export const notesSetPinned = (id: string, pinned: boolean) => invoke<void>("notes_set_pinned", { id, pinned });
export const notesSetParent = (id: string, parentId: string | null) =>
  invoke<void>("notes_set_parent", { id, parentId });

// Categories (the list itself goes through listCategories in api/categories.ts)
export const categoriesListRaw = () => invoke<string[]>("categories_list");
export const categoriesCreate = (name: string) => invoke<void>("categories_create", { name });
export const categoriesRename = (oldName: string, newName: string) =>
  invoke<void>("categories_rename", { oldName, newName });
export const categoriesDelete = (name: string) => invoke<void>("categories_delete", { name });

// External files
export const readExternalFile = (path: string) => invoke<string>("read_external_file", { path });
export const notesImportMarkdown = (path: string, category = "") =>
  invoke<NoteContent>("notes_import_markdown", { path, category });
export const saveExternalFile = (path: string, content: string) =>
  invoke<void>("save_external_file", { path, content });
export const getFileModifiedTime = (path: string) => invoke<number>("get_file_modified_time", { path });

// Images
/** Stores image bytes for a note; the result is the stored path "images/<note id>/<file>". */
// Request headers carry printable ASCII alone: a note id beyond it (a note indexed from
// a file with a Chinese name) or such an extension goes in the JSON form instead.
const HEADER_TEXT = /^[\x20-\x7e]*$/;
export const imagesSave = async (noteId: string, bytes: ArrayBuffer | Uint8Array | Blob, ext: string) => {
  if (HEADER_TEXT.test(noteId) && HEADER_TEXT.test(ext)) {
    return invokeRaw<string>("images_save", bytes, { "x-note-id": noteId, "x-image-ext": ext });
  }
  const dataUrl = await blobToDataUrl(bytes instanceof Blob ? bytes : new Blob([bytes instanceof Uint8Array ? bytes.slice() : bytes]));
  return invoke<string>("images_save", { noteId, ext, dataBase64: dataUrl.slice(dataUrl.indexOf(",") + 1) });
};
export const imagesRead = (noteId: string, relativePath: string) =>
  invoke<ArrayBuffer>("images_read", { noteId, relativePath });
export const imagesSaveFromPath = (noteId: string, filePath: string) =>
  invoke<string>("images_save_from_path", { noteId, filePath });
export const imagesGetBaseDir = () => invoke<string>("images_get_base_dir");
/** A file's bytes as a data URL typed by its extension. */
export const readFileAsDataUrl = (path: string) => invoke<string>("read_file_as_data_url", { path });

// Updates
export interface UpdateStateView {
  status: string;
  latestVersion?: string | null;
  [key: string]: unknown;
}
export const updateCheck = (manual: boolean) => invoke<UpdateStateView>("update_check", { manual });
export const updateStatus = () => invoke<UpdateStateView>("update_status");
export const updateInstallPrepareReport = (
  requestId: string,
  windowLabel: string,
  status: "ready" | "failed",
  message?: string,
) => invoke<void>("update_install_prepare_report", { requestId, windowLabel, status, message });
/** Keeps a note's text as a draft file in the configuration folder; answers its path. */
export const keepNoteDraft = (title: string, content: string, format: string) =>
  invoke<string>("keep_note_draft", { title, content, format });

// Framework commands
export const clipboardReadText = () => clipboard.readText();
export const clipboardWriteText = (text: string) => clipboard.writeText(text);
