// The editing session of the main window: the note list and categories, the one note
// or external file that is open, and every road that changes them (open, edit, save,
// refresh from other windows and from sync, create, import, delete, external files,
// the update installer's save hand-off). The outside-change watch of external files
// lives in sessionExternal.ts, the waiting sync refresh in sessionRefresh.ts.
//
// It lives outside React so that its asynchronous roads always see the current
// state; components read it through `subscribe`/`getState` (useSyncExternalStore)
// and call its methods. All methods run on the page's single thread.
//
// Switching away from a note or file whose save failed does not happen: the open
// item stays with its edits and the error, so that nothing typed is lost. Only the
// user's own edits count: what the editor showed after loading (its own clean-up of
// the markup included) is the item unchanged, so viewing a note never rewrites it.

import { translate } from "../i18n";
import { isNoteGoneError } from "../lib/errors";
import { findCaretByContext, captureCaretContext, setCaretTextOffset } from "../lib/caretOffset";
import { normalizeImageSources, resolveImageSources } from "../lib/imageSources";
import { migrateLegacyContent, storedRichText } from "../lib/markdownToHtml";
import { markdownToPlainText } from "../lib/plainText";
import { addExternalFile } from "../lib/externalFiles";
import { replaceImagePathInHtml, replaceImagePathInMarkdown } from "../lib/imagePathRewrite";
import { CoalescedRun } from "../lib/coalescedRun";
import { LocalNoteEntries } from "../lib/localNotes";
import { listEntryFromContent, replaceOrAddNote } from "../lib/noteFilter";
import { noteFormatOf, type NoteContent, type NoteFormat, type NoteMetadata, type SaveNoteRequest } from "../lib/noteTypes";
import {
  autoSaveDelay,
  editorBusy,
  holdsEdits,
  nextSaveState,
  OpenGeneration,
  SaveChain,
  saveIsNeeded,
  type SaveEvent,
} from "../lib/saveChain";
import { stripSearchMarks } from "../lib/searchMarks";
import { stableNameList, stableNoteList } from "../lib/stableList";
import { patchTextInPlace } from "../lib/textPatch";
import { AutoSave } from "./autoSave";
import { inOwnFormat, keepOtherVersion, type NoteText } from "./otherVersion";
import { ExternalFileWatch, readExternal } from "./sessionExternal";
import { RefreshScheduler } from "./sessionRefresh";
import type { EditorSurface, SessionEnvironment, SessionState, UnsavedText, ViewMode } from "./types";

export type { EditorSurface, SessionCommands, SessionEnvironment, SessionState, ViewMode } from "./types";

interface AutoSaveSettings {
  noteAutoSave?: boolean;
  externalFileAutoSave?: boolean;
}

const CARET_RESTORE_MS = 60;
/** How long the save hand-off (a quit, the session's end, an update) goes on saving typing that still arrives; the host waits 4 s. */
const HAND_OFF_SETTLE_MS = 2500;
const HAND_OFF_ROUNDS_MAX = 100;

function sameText(a: UnsavedText, b: UnsavedText): boolean {
  return a.title === b.title && a.content === b.content && a.format === b.format;
}

function diskWonNoDraftText(): string {
  return translate(
    "main.editor.diskWonNoDraft",
    "这个文件在别处改过，所以没有覆盖它；没保存的文字没能留作草稿，仍在编辑器里",
  );
}

/** The editor fields while no note or file is open. */
const NOTHING_OPEN = {
  openId: null,
  openIsExternal: false,
  title: "",
  display: "",
  format: "html",
  viewMode: "edit",
} as const satisfies Partial<SessionState>;

export class NoteSession {
  private state: SessionState = {
    notes: [],
    categories: [],
    externalFiles: [],
    ...NOTHING_OPEN,
    saveState: "idle",
    backTarget: null,
    loading: false,
    openSerial: 0,
    confirmResetSerial: 0,
    titleFocusSerial: 0,
    imageBaseDir: null,
  };
  private readonly listeners = new Set<() => void>();
  private readonly generation = new OpenGeneration();
  private readonly chain = new SaveChain();
  private readonly viewModes = new Map<string, ViewMode>();
  private raw = "";
  private stored = "";
  /** The open note's title as read when opened or refreshed, or as last saved. */
  private storedTitle = "";
  /** The open item as the store has it, in the form the editor shows it. */
  private shown: { id: string; title: string; display: string } | null = null;
  private lastEditAt = 0;
  private composing = false;
  private settings: AutoSaveSettings | null = null;
  // A composition's letters are no text yet: the automatic save waits for its end.
  private readonly autoSave = new AutoSave(() => {
    if (!this.composing) void this.save(false, { auto: true });
  });
  private readonly refresh: RefreshScheduler;
  /** The window's own answers shown ahead of the host's next list. */
  private readonly local = new LocalNoteEntries();
  /** Re-lists: one at a time, at most one more waiting, however many are asked for. */
  private readonly relist = new CoalescedRun(() => this.relistNow());
  private notesChangedSerial = 0;
  /** Set once a re-list's answer was applied. */
  private listApplied = false;
  /** Settles when this window's running save or creation has put its answer into the list. */
  private ownChange: Promise<void> | null = null;
  private readonly watch: ExternalFileWatch;
  private surface: EditorSurface | null = null;
  private readEditor: (() => string | null) | null = null;

  constructor(private readonly env: SessionEnvironment) {
    if (env.firstList) this.state = { ...this.state, notes: env.firstList.notes, categories: env.firstList.categories };
    this.refresh = new RefreshScheduler({
      openId: () => this.state.openId,
      isBusy: () => {
        // A key the editor has not reported yet is an edit: the change waits like for any other.
        this.takeEditorText();
        return this.isBusy();
      },
      read: (id) => this.env.commands.notesGet(id),
      stored: () => this.stored,
      apply: (note) => this.applyKeepingCaret(note),
    });
    this.watch = new ExternalFileWatch({
      commands: env.commands,
      now: () => this.now(),
      pageHidden: env.pageHidden,
      openPath: () => (this.state.openIsExternal ? this.state.openId : null),
      applyOutsideChange: (path, text) => this.giveWayToDisk(path, text),
    });
  }

  // ----- store plumbing -----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): SessionState => this.state;

  private now(): number {
    return this.env.now ? this.env.now() : Date.now();
  }

  /** Applies a change and tells the listeners; a patch that changes nothing tells no one (no render). */
  private set(patch: Partial<SessionState>): void {
    const before = this.state;
    if ((Object.keys(patch) as (keyof SessionState)[]).every((key) => Object.is(patch[key], before[key]))) return;
    this.state = { ...before, ...patch };
    this.afterChange(before);
    for (const listener of this.listeners) listener();
  }

  private move(event: SaveEvent, patch: Partial<SessionState> = {}): void {
    this.set({ ...patch, saveState: nextSaveState(this.state.saveState, event) });
  }

  /** Takes the open item's current title and display as what the store holds. */
  private markShown(): void {
    const s = this.state;
    this.shown = s.openId === null ? null : { id: s.openId, title: s.title, display: s.display };
  }

  private isShown(title: string, display: string): boolean {
    const shown = this.shown;
    return shown !== null && shown.id === this.state.openId && shown.title === title && shown.display === display;
  }

  /** An editor change of title or content: an edit, unless it brings back what the store holds. */
  private edit(patch: { title?: string; display?: string }): void {
    const s = this.state;
    const title = patch.title ?? s.title;
    const display = patch.display ?? s.display;
    if (s.saveState !== "saving" && s.saveState !== "idle" && this.isShown(title, display)) {
      this.set({ ...patch, saveState: "saved" });
      return;
    }
    this.lastEditAt = this.now();
    this.set({ ...patch, saveState: nextSaveState(s.saveState, "edit") });
  }

  /** Re-arms the automatic save and the outside-change watch after each change. */
  private afterChange(before: SessionState): void {
    const s = this.state;
    const touched =
      before.display !== s.display ||
      before.title !== s.title ||
      before.saveState !== s.saveState ||
      before.openId !== s.openId;
    if (before.openId !== s.openId) this.autoSave.settled();
    if (touched) this.armAutoSave();
    if (before.openId !== s.openId || before.openIsExternal !== s.openIsExternal) this.watch.follow();
  }

  /** Plans the automatic save: after an edit, and again every few seconds while the last save failed. */
  private armAutoSave(): void {
    const s = this.state;
    this.autoSave.arm(autoSaveDelay(s.saveState, s.openId !== null, s.openIsExternal, this.settings));
  }

  setSettings(settings: AutoSaveSettings | null): void {
    this.settings = settings;
    this.armAutoSave();
  }

  setSurface(surface: EditorSurface | null): void {
    this.surface = surface;
  }

  setComposing(composing: boolean): void {
    this.composing = composing;
    this.lastEditAt = this.now();
    if (!composing) this.armAutoSave();
  }

  dispose(): void {
    this.autoSave.stop();
    this.refresh.dispose();
    this.watch.dispose();
    this.listeners.clear();
  }

  // ----- list -----

  /**
   * Re-reads notes and categories; keeps unchanged lists; returns the new note list.
   * Calls while a re-read runs share one more re-read that starts after it, so every
   * caller gets a list read after its call.
   */
  reload(): Promise<readonly NoteMetadata[]> {
    return this.relist.request();
  }

  private async relistNow(): Promise<readonly NoteMetadata[]> {
    const mark = this.local.mark();
    const [listed, categories] = await Promise.all([
      this.env.commands.notesList(),
      this.env.commands.listCategories(),
    ]);
    // The first list is applied in the task that parsed it: no rows or note are shown
    // yet, so no input waits on it, and the window's first layout then has the rows.
    if (this.env.yieldToInput && this.listApplied) await this.env.yieldToInput();
    this.listApplied = true;
    // This window's answers that came back after the list was asked for stay shown.
    const notes = this.local.merge(listed, mark);
    const next = stableNoteList(this.state.notes, notes);
    const cats = stableNameList(this.state.categories, categories);
    if (next !== this.state.notes || cats !== this.state.categories) this.set({ notes: next, categories: cats });
    return next;
  }

  /**
   * Runs a save or creation of this window whose answer `work` puts into the list; a
   * notes-changed that arrives meanwhile (the host announces the change before it
   * answers) re-lists after that answer was shown.
   */
  private async ownChangeOf<T>(work: () => Promise<T>): Promise<T> {
    let end: () => void = () => {};
    const running = new Promise<void>((resolve) => (end = resolve));
    this.ownChange = running;
    try {
      return await work();
    } finally {
      if (this.ownChange === running) this.ownChange = null;
      end();
    }
  }

  /** Puts an opened or saved note into the list in place of its entry (or in front). */
  putNote(note: NoteContent | (Partial<NoteMetadata> & { id: string; content: string })): void {
    const entry = listEntryFromContent(note, markdownToPlainText);
    // A note's content carries no place in the manual order: opening or saving it keeps the listed one.
    const known = this.listEntry(note.id);
    if (known && typeof (note as Partial<NoteMetadata>).manualOrder !== "number") entry.manualOrder = known.manualOrder;
    this.local.record(entry);
    this.set({ notes: replaceOrAddNote(this.state.notes, entry) });
  }

  /** Replaces list entries locally (pins and similar flags before the host confirms them). */
  patchNotes(update: (notes: readonly NoteMetadata[]) => NoteMetadata[]): void {
    this.set({ notes: update(this.state.notes) });
  }

  listEntry(id: string): NoteMetadata | undefined {
    return this.state.notes.find((n) => n.id === id);
  }

  // ----- the start -----

  /** Reads the image folder once; a rich-text note still unchanged is shown again with resolved images. */
  async loadImageBaseDir(): Promise<void> {
    let dir: string;
    try {
      dir = await this.env.commands.imagesGetBaseDir();
    } catch {
      return;
    }
    this.set({ imageBaseDir: dir });
    const s = this.state;
    if (s.openId !== null && !s.openIsExternal && s.format === "html" && s.saveState === "saved") {
      const display = this.displayOf(this.raw, "html");
      if (display !== s.display) {
        this.set({ display });
        this.markShown();
      }
    }
  }

  /** The start-up load: the lists, then the first note (the caller shows failures). */
  async initialLoad(): Promise<void> {
    await this.openAtStart(await this.reload());
  }

  /**
   * The start-up open of the list's first note. A note the user opened or made while
   * the list was being read stays open (with what was typed into it).
   */
  async openAtStart(list: readonly NoteMetadata[]): Promise<void> {
    if (this.state.openId !== null) return;
    if (list.length > 0) await this.openNote(list[0].id);
    else this.clear();
  }

  setLoading(loading: boolean): void {
    this.set({ loading });
  }

  // ----- open and clear -----

  private displayOf(raw: string, format: NoteFormat): string {
    if (format === "markdown") return raw;
    const dir = this.state.imageBaseDir;
    return dir ? resolveImageSources(raw, dir, this.env.assetUrl) : raw;
  }

  /**
   * Opens a note by id; a stale answer (another open started meanwhile) is dropped. Throws
   * on failure. With `leaving`, typing that reached the item still shown while the note was
   * read is saved first, and the note stays unopened when that save fails.
   */
  async openNote(id: string, options: { animate?: boolean; leaving?: boolean } = {}): Promise<void> {
    const taken = this.generation.bump();
    const note = await this.env.commands.notesGet(id);
    if (!this.generation.isCurrent(taken)) return;
    if (options.leaving && !(await this.saveLateTyping())) return;
    if (!this.generation.isCurrent(taken)) return;
    this.applyNote(note, options.animate ?? true);
    this.putNote(note);
  }

  /**
   * Before the item shown gives way to one that was read or made after its save: what was
   * typed into it meanwhile is saved too. False when that save failed (the text stays).
   */
  private async saveLateTyping(): Promise<boolean> {
    this.takeEditorText();
    if (this.state.openId === null || !holdsEdits(this.state.saveState)) return true;
    return this.saveForSwitch();
  }

  private applyNote(note: NoteContent, animate: boolean): void {
    const format = noteFormatOf(note);
    let raw = note.content;
    if (format === "html") {
      const migrated = migrateLegacyContent(note.content);
      raw = migrated.content;
      if (migrated.migrated) void this.env.commands.notesBackupOriginal(note.id, note.content).catch(() => undefined);
    }
    this.generation.bump();
    this.raw = raw;
    this.stored = note.content;
    this.storedTitle = note.title;
    const s = this.state;
    this.set({
      openId: note.id,
      openIsExternal: false,
      title: note.title,
      display: this.displayOf(raw, format),
      format,
      viewMode: format === "markdown" ? (this.viewModes.get(note.id) ?? "split") : "edit",
      saveState: nextSaveState(s.saveState, "open"),
      openSerial: animate ? s.openSerial + 1 : s.openSerial,
    });
    this.markShown();
  }

  clear(): void {
    this.generation.bump();
    this.raw = "";
    this.stored = "";
    this.storedTitle = "";
    this.set({ ...NOTHING_OPEN, saveState: nextSaveState(this.state.saveState, "clear") });
    this.markShown();
  }

  private async openFirstOrClear(list: readonly NoteMetadata[]): Promise<void> {
    if (list.length > 0) await this.openNote(list[0].id);
    else this.clear();
  }

  /** The list's click: save, then open. With `fromLink` the back target is kept. */
  async select(id: string, options: { fromLink?: boolean } = {}): Promise<void> {
    if (!options.fromLink) this.set({ backTarget: null });
    if (id === this.state.openId) return;
    this.set({ confirmResetSerial: this.state.confirmResetSerial + 1 });
    if (!(await this.saveForSwitch())) return;
    this.setLoading(true);
    try {
      await this.openNote(id, { leaving: true });
    } catch (error) {
      this.env.showError(error);
    } finally {
      this.setLoading(false);
    }
  }

  /** A click on a link to another note: remember where we came from and go there. */
  async followLink(id: string): Promise<void> {
    const s = this.state;
    if (id === s.openId) return;
    if (s.openId !== null) this.set({ backTarget: { id: s.openId, title: s.title } });
    await this.select(id, { fromLink: true });
  }

  async goBack(): Promise<void> {
    const target = this.state.backTarget;
    if (!target) return;
    this.set({ backTarget: null });
    await this.select(target.id);
  }

  /** The `open-note` event: save, then open that note. */
  async openFromEvent(id: string): Promise<void> {
    if (!(await this.saveForSwitch())) return;
    try {
      await this.openNote(id, { leaving: true });
    } catch (error) {
      this.env.showError(error);
    }
  }

  // ----- editing -----

  markDirty(): void {
    if (this.state.openId === null) return;
    this.lastEditAt = this.now();
    this.move("edit");
  }

  /** A change reported by an editor; search marks never reach the note. */
  editContent(content: string): void {
    if (this.state.openId === null) return;
    this.edit({ display: this.state.format === "html" ? stripSearchMarks(content) : content });
  }

  editTitle(title: string): void {
    if (this.state.openId === null) return;
    this.edit({ title });
  }

  /**
   * The rich-text editor loaded `value` and shows it as `html` (after its own clean-up,
   * such as links made of bare addresses). When `value` is the item as stored, that
   * form counts as the unchanged item, so the editor's report of it is no edit.
   */
  editorLoaded(value: string, html: string): void {
    const shown = this.shown;
    if (!shown || shown.id !== this.state.openId || shown.display !== value) return;
    this.shown = { ...shown, display: stripSearchMarks(html) };
  }

  setViewMode(mode: ViewMode): void {
    const id = this.state.openId;
    if (id !== null) this.viewModes.set(id, mode);
    this.set({ viewMode: mode });
  }

  rememberViewMode(id: string, mode: ViewMode): void {
    this.viewModes.set(id, mode);
  }

  /**
   * Points the note a picture was annotated in at the picture's new file. The open note
   * becomes unsaved; a note no longer open (another window opened a different one while
   * the annotator was up) is rewritten where it is stored, in one turn of the windows
   * saving it.
   */
  async replaceImagePath(noteId: string, oldPath: string, newPath: string): Promise<void> {
    const s = this.state;
    if (s.openId !== noteId || s.openIsExternal) {
      return this.rewriteStored(noteId, (content, format) =>
        format === "markdown"
          ? replaceImagePathInMarkdown(content, oldPath, newPath)
          : replaceImagePathInHtml(content, oldPath, newPath, newPath),
      );
    }
    let display: string;
    if (s.format === "markdown") display = replaceImagePathInMarkdown(s.display, oldPath, newPath);
    else {
      const dir = s.imageBaseDir;
      const src = dir ? this.env.assetUrl(`${dir.replace(/[\\/]+$/, "")}/${newPath}`) : newPath;
      display = replaceImagePathInHtml(s.display, oldPath, newPath, src);
    }
    this.lastEditAt = this.now();
    this.set({ display, saveState: nextSaveState(s.saveState, "edit") });
  }

  /**
   * Rewrites a note where it is stored, in one turn of the windows saving it: `change`
   * gets its text and format and gives the new text (the same text writes nothing).
   */
  async rewriteStored(noteId: string, change: (content: string, format: NoteFormat) => string): Promise<void> {
    const rewrite = async () => {
      const note = await this.env.commands.notesGet(noteId);
      const content = change(note.content, noteFormatOf(note));
      if (content === note.content) return null;
      return this.env.commands.notesUpdate(noteId, { title: note.title, content, category: note.category || "" });
    };
    const saved = await (this.env.exclusive ? this.env.exclusive(`note-save:${noteId}`, rewrite) : rewrite());
    if (saved) this.putNote(saved);
  }

  // ----- saving -----

  /**
   * Saves the open item when it is dirty (or always, when forced). Saves run one after
   * another. True when there was nothing to save or the save succeeded. An automatic
   * save (`auto`) does not show a failure that the one before it already showed.
   */
  save(force: boolean, options: { auto?: boolean } = {}): Promise<boolean> {
    this.takeEditorText();
    return this.chain.run(() => this.saveNow(force, options.auto === true)).then((ok) => {
      if (ok) this.env.onSaved?.();
      return ok;
    });
  }

  /**
   * The save before the open item is left: what the editor holds at this moment is
   * saved, and typing that arrived while that save ran is saved too. True when nothing
   * is left unsaved.
   */
  async saveForSwitch(): Promise<boolean> {
    for (let round = 0; round < 3; round++) {
      if (!(await this.save(false))) return false;
      this.takeEditorText();
      if (!holdsEdits(this.state.saveState)) return true;
    }
    return !holdsEdits(this.state.saveState);
  }

  /** Reads the open item's text straight from the editor (set by the host; null when none is mounted). */
  setEditorReader(read: (() => string | null) | null): void {
    this.readEditor = read;
  }

  // What the editor holds now, taken in as an edit when it differs from its last report.
  private takeEditorText(): void {
    if (this.state.openId === null || !this.readEditor) return;
    const text = this.readEditor();
    if (text === null) return;
    const display = this.state.format === "html" ? stripSearchMarks(text) : text;
    if (display !== this.state.display) this.editContent(text);
  }

  private async saveNow(force: boolean, auto: boolean): Promise<boolean> {
    const s = this.state;
    if (!force && !saveIsNeeded(s.saveState, false)) return true;
    if (s.openId === null) return false;
    if (!saveIsNeeded(s.saveState, force)) return true;
    const id = s.openId;
    const title = s.title;
    const display = s.display;
    if (this.isShown(title, display)) {
      this.set({ saveState: "saved" });
      return true;
    }
    const content = s.format === "markdown" || s.openIsExternal ? display : storedRichText(normalizeImageSources(display));
    const stillOpen = () => this.state.openId === id;
    const saved = (at = id) => {
      if (this.state.openId !== at) return;
      this.shown = { id: at, title, display };
      const changed = this.state.display !== display || this.state.title !== title;
      this.move(changed ? "saveDoneChanged" : "saveDone");
    };
    this.move("saveStart");
    try {
      if (s.openIsExternal) {
        const outcome = await this.watch.save(id, content);
        if (outcome === "diskWonKeptEdits") throw new Error(diskWonNoDraftText());
        // When the disk won, its text is shown as stored and the edits are in a draft.
        if (outcome === "written") saved();
      } else {
        const category = this.listEntry(id)?.category ?? "";
        // Another window saving the same note must not read before this one wrote, or one
        // of the two texts would be written over unseen.
        const write = async () => {
          const stored = await this.keepOtherVersion(id, { title, content });
          return this.env.commands.notesUpdate(id, inOwnFormat({ title, content, category }, s.format, stored));
        };
        await this.ownChangeOf(async () => {
          const stored = await (this.env.exclusive ? this.env.exclusive(`note-save:${id}`, write) : write()).catch(
            (error: unknown) => {
              if (!isNoteGoneError(error)) throw error;
              return this.storeAgain(id, { title, content, category, format: s.format });
            },
          );
          if (stillOpen()) {
            this.stored = stored.content;
            this.storedTitle = stored.title;
            if (stored.id !== id) this.set({ openId: stored.id });
          }
          this.putNote(stored);
          saved(stored.id);
        });
      }
      this.autoSave.settled();
      return true;
    } catch (error) {
      const open = stillOpen();
      if (open) this.move("saveFailed");
      if (!open || this.autoSave.failed(auto)) this.env.showError(error);
      return false;
    }
  }

  /**
   * The open note is gone from the store (its file or the whole data folder was deleted
   * meanwhile): what the editor holds is stored as a note again, which the editor then
   * shows in its place.
   */
  private async storeAgain(goneId: string, request: SaveNoteRequest): Promise<NoteContent> {
    const made = await this.env.commands.notesCreate(request);
    const mode = this.viewModes.get(goneId);
    if (mode) this.viewModes.set(made.id, mode);
    this.env.onStoredAgain?.(made.title);
    return made;
  }

  /** Before a save: a version saved elsewhere meanwhile is kept as a note of its own (otherVersion.ts). */
  private async keepOtherVersion(id: string, next: NoteText): Promise<NoteFormat | null> {
    const { copy, format } = await keepOtherVersion(this.env.commands, id, { title: this.storedTitle, content: this.stored }, next);
    if (copy) {
      this.putNote(copy);
      this.env.onOtherVersionKept?.(copy.title);
    }
    return format;
  }

  // ----- refreshes -----

  /**
   * `notes-changed`: reload the list and bring the open note up to date unless it
   * holds edits. Of a burst of changes the last one, whose list is the newest, does.
   */
  async onNotesChanged(): Promise<void> {
    const serial = ++this.notesChangedSerial;
    const taken = this.generation.peek();
    // Most likely this window's own change: its row is painted first, then the whole
    // list is read and parsed (which holds the page up for a while).
    const own = this.ownChange;
    if (own) {
      await own;
      if (this.env.afterNextPaint) await this.env.afterNextPaint();
    }
    let list: readonly NoteMetadata[];
    try {
      list = await this.reload();
    } catch {
      return;
    }
    if (serial !== this.notesChangedSerial || !this.generation.isCurrent(taken)) return;
    const s = this.state;
    if (s.openId === null) return;
    const id = s.openId;
    if (list.some((n) => n.id === id)) {
      if (holdsEdits(s.saveState)) return;
      let note: NoteContent;
      try {
        note = await this.env.commands.notesGet(id);
      } catch {
        return;
      }
      if (!this.generation.isCurrent(taken) || this.state.openId !== id) return;
      // Text the editor has not reported yet (a big note reports after a pause) is an
      // edit too: it is taken before the other version could replace it.
      const before = this.state;
      let shown = this.shownContent();
      if (note.content !== shown) this.takeEditorText();
      const now = this.state;
      if (holdsEdits(now.saveState)) return;
      // Turned into the other format elsewhere: shown anew, in the editor of that format,
      // so that the next save does not write this editor's kind of text into it.
      if (noteFormatOf(note) !== now.format) {
        this.applyNote(note, false);
        return;
      }
      if (now !== before) shown = this.shownContent();
      this.stored = note.content;
      this.storedTitle = note.title;
      if (note.content === shown) {
        this.set({ title: note.title, saveState: "saved" });
        this.markShown();
        return;
      }
      this.raw = note.content;
      this.set({ title: note.title, display: this.displayOf(note.content, now.format), saveState: "saved" });
      this.markShown();
    } else if (!s.openIsExternal) {
      try {
        await this.openFirstOrClear(list);
      } catch {
        // the next change or click tries again
      }
    }
  }

  /** The open item's display as the store would hold it. */
  private shownContent(): string {
    const s = this.state;
    return s.format === "markdown" ? s.display : storedRichText(normalizeImageSources(s.display));
  }

  /** `sync://finished`: apply a changed open note once the user is not typing. */
  async onSyncFinished(): Promise<void> {
    const id = this.state.openId;
    if (id === null) return;
    let note: NoteContent;
    try {
      note = await this.env.commands.notesGet(id);
    } catch {
      return;
    }
    if (note.content === this.stored) return;
    await this.refresh.request(id);
  }

  private isBusy(): boolean {
    return editorBusy({
      composing: this.composing,
      lastEditAt: this.lastEditAt,
      now: this.now(),
      state: this.state.saveState,
    });
  }

  private applyKeepingCaret(note: NoteContent): void {
    const s = this.state;
    const element = this.surface?.element() ?? null;
    if (s.format === "html" && note.format !== "markdown" && element) {
      const display = this.displayOf(note.content, "html");
      if (patchTextInPlace(element, display)) {
        this.raw = note.content;
        this.stored = note.content;
        this.storedTitle = note.title;
        this.set({ display: element.innerHTML, title: note.title, saveState: "saved" });
        this.markShown();
        return;
      }
      const scrollTop = element.scrollTop;
      const scroller = element.parentElement;
      const outerScroll = scroller?.scrollTop ?? 0;
      const context = captureCaretContext(element);
      this.applyNote(note, false);
      if (context) {
        setTimeout(() => {
          const el = this.surface?.element();
          if (!el) return;
          el.scrollTop = scrollTop;
          if (scroller) scroller.scrollTop = outerScroll;
          const offset = findCaretByContext(el.textContent ?? "", context) ?? context.offset;
          setCaretTextOffset(el, offset);
        }, CARET_RESTORE_MS);
      }
      return;
    }
    this.applyNote(note, false);
  }

  // ----- create, import, delete -----

  /**
   * Makes an empty note and opens it with the caret in its title; false when nothing was
   * made. `typedBefore`, asked once the note is open, may instead give what was typed
   * for it before a newer note was asked for: that becomes its title (an edit, stored by
   * the next save) and the caret stays where the newer note's keys wait.
   */
  async createNote(format: NoteFormat, typedBefore?: () => string | null): Promise<boolean> {
    if (!(await this.saveForSwitch())) return false;
    try {
      const note = await this.ownChangeOf(async () => {
        const made = await this.env.commands.notesCreate({ title: "", content: "", category: "", format });
        if (format === "markdown") this.viewModes.set(made.id, "split");
        this.putNote(made);
        return made;
      });
      if (!(await this.saveLateTyping())) return false;
      this.applyNote(note, true);
      const typed = typedBefore?.() ?? null;
      if (typed === null) this.set({ titleFocusSerial: this.state.titleFocusSerial + 1 });
      else if (typed !== "") this.editTitle(typed);
      return true;
    } catch (error) {
      this.env.showError(error);
      return false;
    }
  }

  /** Creates a note with the current title and content (pictures arriving with nothing open). */
  async createFromCurrent(): Promise<string | null> {
    try {
      const note = await this.env.commands.notesCreate({
        title: this.state.title,
        content: this.state.display,
        category: "",
      });
      this.putNote(note);
      this.applyNote(note, true);
      return note.id;
    } catch {
      return null;
    }
  }

  /** Imports files one after another after one save; opens the last; the first failure stops the rest. */
  async importPaths(paths: readonly string[]): Promise<void> {
    if (paths.length === 0) return;
    if (!(await this.saveForSwitch())) return;
    let last: NoteContent | null = null;
    for (const path of paths) {
      try {
        last = await this.env.commands.notesImportMarkdown(path, "");
        this.putNote(last);
      } catch (error) {
        this.env.showError(error);
        break;
      }
    }
    if (last && (await this.saveLateTyping())) this.applyNote(last, true);
  }

  /** Deletes a note; when it was open, opens the list's first note or clears. */
  deleteNote(id: string): Promise<void> {
    return this.deleteNotes([id]);
  }

  /**
   * Deletes the notes one after another (a failure is shown and the rest go on), then
   * re-reads the list once; when the open note was among them, opens the list's first
   * note or clears.
   */
  async deleteNotes(ids: readonly string[]): Promise<void> {
    const deleted = new Set<string>();
    for (const id of ids) {
      try {
        await this.env.commands.notesDelete(id);
        this.local.forget(id);
        deleted.add(id);
      } catch (error) {
        this.env.showError(error);
      }
    }
    if (deleted.size === 0) return;
    try {
      const list = await this.reload();
      if (this.state.openId !== null && deleted.has(this.state.openId)) await this.openFirstOrClear(list);
    } catch (error) {
      this.env.showError(error);
    }
  }

  // ----- external files -----

  /** Opens a file named by the host (start-up file or `open-external-file`). */
  async openPath(path: string): Promise<void> {
    if (!(await this.saveForSwitch())) return;
    const taken = this.generation.bump();
    let text: string;
    let modified: number;
    try {
      [text, modified] = await readExternal(this.env.commands, path);
    } catch (error) {
      this.env.showError(error);
      return;
    }
    this.set({ externalFiles: addExternalFile(this.state.externalFiles, path) });
    if (!this.generation.isCurrent(taken) || !(await this.saveLateTyping())) return;
    if (this.generation.isCurrent(taken)) this.applyExternal(path, text, modified);
  }

  /** A click on a listed file. */
  async selectExternal(path: string): Promise<void> {
    if (path === this.state.openId) return;
    this.set({ confirmResetSerial: this.state.confirmResetSerial + 1, backTarget: null });
    if (!(await this.saveForSwitch())) return;
    this.setLoading(true);
    const taken = this.generation.bump();
    try {
      const [text, modified] = await readExternal(this.env.commands, path);
      if (!this.generation.isCurrent(taken) || !(await this.saveLateTyping())) return;
      if (this.generation.isCurrent(taken)) this.applyExternal(path, text, modified);
    } catch (error) {
      this.env.showError(error);
    } finally {
      this.setLoading(false);
    }
  }

  private applyExternal(path: string, text: string, modified: number): void {
    const entry = this.state.externalFiles.find((e) => e.path === path);
    this.raw = text;
    this.stored = text;
    this.watch.opened(text, modified);
    const s = this.state;
    this.set({
      openId: path,
      openIsExternal: true,
      title: entry?.title ?? path,
      display: text,
      format: "markdown",
      viewMode: this.viewModes.get(path) ?? "split",
      saveState: nextSaveState(s.saveState, "open"),
      openSerial: s.openSerial + 1,
    });
    this.markShown();
  }

  /**
   * The file on disk wins: the open external file's text from disk is shown, as stored.
   * Edits it replaces are kept as a draft first, and the user is told where; when that
   * fails they stay in the editor and false is returned.
   */
  private async giveWayToDisk(path: string, text: string): Promise<boolean> {
    if (this.state.openId !== path) return true;
    const draft = await this.keepEditsAsDraft();
    if (draft === null) return false;
    if (this.state.openId === path) {
      this.raw = text;
      this.stored = text;
      this.set({ display: text, saveState: "saved" });
      this.markShown();
    }
    if (draft !== undefined) this.env.onDiskWon?.(draft);
    return true;
  }

  /** Keeps the edits the store lacks as a draft: its path; undefined when there are none; null when that failed. */
  private async keepEditsAsDraft(): Promise<string | null | undefined> {
    let kept: { text: UnsavedText; path: string } | undefined;
    // Text typed while a draft was being written is kept too.
    for (let round = 0; round < 3; round++) {
      const unsaved = this.unsavedText();
      if (!unsaved || (kept && sameText(kept.text, unsaved))) return kept?.path;
      const path = this.env.keepDraft ? await this.env.keepDraft(unsaved) : null;
      if (path === null) return null;
      kept = { text: unsaved, path };
    }
    return null;
  }

  /** Takes a file off the list; an open file with unsaved edits may be saved first. */
  async removeExternal(
    path: string,
    texts: { untitled?: string; question?: (title: string) => string } = {},
  ): Promise<void> {
    const s = this.state;
    const isOpen = s.openId === path;
    if (isOpen && holdsEdits(s.saveState)) {
      const title = s.title.trim() || (texts.untitled ?? translate("common.untitledFile", "未命名文件"));
      const question = texts.question ?? ((t: string) => translate("main.confirm.unsavedExternalFile", "「{{title}}」有未保存的更改，是否保存到原文件？", { title: t }));
      if (await this.env.confirm(question(title))) {
        if (!(await this.saveForSwitch())) return;
      }
    }
    this.set({ externalFiles: this.state.externalFiles.filter((e) => e.path !== path) });
    if (this.state.openId === path) this.clear();
  }

  // ----- another store -----

  /**
   * Moves the window to another store (the data folder changes): unsaved edits are
   * saved first, and when that fails nothing changes and null is returned. After
   * `change` the lists are read again and the new store's first note opens.
   */
  async changeStore<T>(change: () => Promise<T>): Promise<T | null> {
    if (!(await this.saveForSwitch())) return null;
    const result = await change();
    this.clear();
    await this.openFirstOrClear(await this.reload());
    return result;
  }

  /** The open note's title and text when the store lacks them (unsaved or failed edits), else null. */
  unsavedText(): { title: string; content: string; format: NoteFormat } | null {
    this.takeEditorText();
    const s = this.state;
    if (s.openId === null || !holdsEdits(s.saveState)) return null;
    return { title: s.title, content: s.display, format: s.format };
  }

  // ----- update installer -----

  /**
   * Saves unsaved edits before an installation and tells whether that worked: ready
   * only once the text is stored (a running save is waited for, a failed one retried).
   */
  async prepareInstall(): Promise<{ status: "ready" | "failed"; message?: string }> {
    if (!holdsEdits(this.state.saveState)) return { status: "ready" };
    try {
      // Keys still queued when the close was clicked reach the editor while this runs:
      // each save that succeeds is followed by another for what came in meanwhile, until
      // the editor holds still, within the time the host waits for the answer.
      const until = Date.now() + HAND_OFF_SETTLE_MS;
      for (let round = 0; round < HAND_OFF_ROUNDS_MAX; round++) {
        if (!(await this.save(false))) return { status: "failed" };
        this.takeEditorText();
        if (!holdsEdits(this.state.saveState)) return { status: "ready" };
        if (Date.now() >= until) break;
      }
      return { status: "failed" };
    } catch (error) {
      const message = error instanceof Error ? error.message : undefined;
      return { status: "failed", message };
    }
  }
}
