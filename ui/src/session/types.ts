// The types that the editing session shares with the surfaces that show it and with
// its own parts (the external-file watch, the sync refresh): the host commands it
// calls, what a window gives it, and the state it publishes.

import type { ExternalFileEntry } from "../lib/externalFiles";
import type { NoteContent, NoteFormat, NoteMetadata, SaveNoteRequest } from "../lib/noteTypes";
import type { SaveState } from "../lib/saveChain";

export type ViewMode = "edit" | "split" | "preview";

/** The open item's title and text when the store lacks them. */
export interface UnsavedText {
  title: string;
  content: string;
  format: NoteFormat;
}

export interface SessionCommands {
  notesList(): Promise<NoteMetadata[]>;
  notesGet(id: string): Promise<NoteContent>;
  notesCreate(request: SaveNoteRequest): Promise<NoteContent>;
  notesUpdate(id: string, request: SaveNoteRequest): Promise<NoteContent>;
  notesDelete(id: string): Promise<void>;
  notesImportMarkdown(path: string, category: string): Promise<NoteContent>;
  notesBackupOriginal(noteId: string, content: string): Promise<unknown>;
  listCategories(): Promise<string[]>;
  readExternalFile(path: string): Promise<string>;
  saveExternalFile(path: string, content: string): Promise<void>;
  getFileModifiedTime(path: string): Promise<number>;
  imagesGetBaseDir(): Promise<string>;
}

export interface SessionEnvironment {
  commands: SessionCommands;
  /** Shows a command failure to the user. */
  showError(error: unknown): void;
  /** The asset-protocol URL of a local file. */
  assetUrl(path: string): string;
  /** Asks the user; true for yes. */
  confirm(message: string): boolean | Promise<boolean>;
  /** Called after every save that succeeded (the sync after a save hangs on it). */
  onSaved?(): void;
  /** A save found the note changed elsewhere and kept that version as the note titled `title`. */
  onOtherVersionKept?(title: string): void;
  /** A save found the open note gone from the store and stored the editor's text as a note again. */
  onStoredAgain?(title: string): void;
  /** Keeps text that nothing else would store as a draft file; its path, or null when that failed. */
  keepDraft?(unsaved: UnsavedText): Promise<string | null>;
  /** The open external file changed on disk: its text replaced the edits not written yet, kept as the draft at `draft`. */
  onDiskWon?(draft: string): void;
  now?(): number;
  pageHidden?(): boolean;
  /**
   * Runs `work` while no other window of the application runs work under the same
   * name (the read-compare-write of a note's save); runs it at once when unset.
   */
  exclusive?<T>(name: string, work: () => Promise<T>): Promise<T>;
  /**
   * Resolves in a later task of the page, so that input waiting meanwhile is handled
   * first (a re-list's answer is parsed in one task and applied in another); at once
   * when unset.
   */
  yieldToInput?(): Promise<void>;
  /**
   * Resolves once the page has painted its next frame (or soon when it paints none);
   * at once when unset. The re-list after this window's own save waits for it, so the
   * saved row is on screen before the list's answer is parsed.
   */
  afterNextPaint?(): Promise<void>;
  /**
   * The note list and categories already read (the boot's): the session starts with
   * them shown; its first re-list reads them again as usual.
   */
  firstList?: { notes: readonly NoteMetadata[]; categories: readonly string[] };
}

/** The part of the rich-text editor the session needs for in-place refreshes. */
export interface EditorSurface {
  element(): HTMLElement | null;
}

export interface SessionState {
  notes: readonly NoteMetadata[];
  categories: readonly string[];
  externalFiles: readonly ExternalFileEntry[];
  openId: string | null;
  openIsExternal: boolean;
  title: string;
  display: string;
  format: NoteFormat;
  viewMode: ViewMode;
  saveState: SaveState;
  backTarget: { id: string; title: string } | null;
  /** True while the start-up load or a switch is running. */
  loading: boolean;
  /** Bumped on every animated open; the title block replays its entrance and the list search carries over. */
  openSerial: number;
  /** Bumped when an open item should close the editor bar's delete confirmation. */
  confirmResetSerial: number;
  /** Bumped when the user made a note: its title field takes the focus. */
  titleFocusSerial: number;
  imageBaseDir: string | null;
}
