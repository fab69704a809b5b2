// The editing session of a notepad or a note tile: the one note it shows (or the new
// text that becomes one on its first save), the list of the "open" tab, and the roads
// that change them (open, edit, save, clear). Saves run one after another on a
// `SaveChain`; the automatic save is the one of the main window's session (`AutoSave`).
//
// The surface around it (pad or tile, editing or not) tells it through `hooks` what a
// save by hand leads to and hears the settings that the first load reads.

import { useCallback, useEffect, useRef, useState } from "react";
import { configGet, imagesGetBaseDir, notesBackupOriginal, notesCreate, notesGet, notesList, notesUpdate } from "../api/commands";
import { toAssetUrl } from "../bridge";
import type { AppConfig } from "../lib/appConfig";
import { formatError, isNoteGoneError } from "../lib/errors";
import { normalizeImageSources, resolveImageSources } from "../lib/imageSources";
import { storedRichText } from "../lib/markdownToHtml";
import { holdsUnsavedText, notepadAutoSaveDelay, noteForSurface, type NotepadStatus } from "../lib/notepad";
import { listEntryFromContent, replaceOrAddNote } from "../lib/noteFilter";
import type { NoteContent, NoteFormat, NoteMetadata, SaveNoteRequest } from "../lib/noteTypes";
import { markdownToPlainText } from "../lib/plainText";
import { SaveChain } from "../lib/saveChain";
import { formatSettingsError } from "../lib/settingsErrors";
import { showToast } from "../lib/toast";
import { acrossWindows } from "../lib/windowLock";
import { AutoSave } from "./autoSave";
import type { UnsavedText } from "./noteDrafts";
import { inOwnFormat, keepOtherVersion, otherVersionKeptText, storedAgainText, type NoteText } from "./otherVersion";

export type NotepadTab = "new" | "open";

/** What a surface follows of the default settings when config.json cannot be read. */
const DEFAULT_SURFACE_CONFIG: AppConfig = { noteSurfaceAutoSave: true };

export interface NotepadSessionHooks {
  /** The first load read the settings. */
  onConfig(config: AppConfig | null | undefined): void;
  /** A save the user asked for stored the note `id`. */
  onStoredByHand(id: string): void;
}

/** What handlers that outlive a render read: the state as of the last change, not the last render. */
export interface NotepadLatest {
  tab: NotepadTab;
  noteId: string | null;
  title: string;
  content: string;
  format: NoteFormat;
  status: NotepadStatus;
  notes: NoteMetadata[];
  baseDir: string | null;
}

/**
 * The surface's note is gone from the store while it holds edits: they are stored as a
 * note again, which the surface goes on with, and the user is told.
 */
async function storeAgain(request: SaveNoteRequest): Promise<NoteContent> {
  const made = await notesCreate(request);
  showToast(storedAgainText(made.title));
  return made;
}

function metadataOf(note: NoteContent): NoteMetadata {
  const { content: _content, ...metadata } = note;
  void _content;
  return metadata;
}

export function useNotepadSession(initialNoteId: string | undefined, hooks: NotepadSessionHooks) {
  const [tab, setTab] = useState<NotepadTab>("new");
  const [noteId, setNoteId] = useState<string | null>(null);
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [format, setFormat] = useState<NoteFormat>("html");
  const [status, setStatus] = useState<NotepadStatus>("empty");
  const [notes, setNotes] = useState<NoteMetadata[]>([]);
  const [baseDir, setBaseDir] = useState<string | null>(null);
  const [revision, setRevision] = useState(0);
  const [editorKey, setEditorKey] = useState(0);

  const autoSave = useRef(false);
  const loaded = useRef<string>("");
  /** The note's title and content as this surface last read or wrote them. */
  const storedNote = useRef<NoteText>({ title: "", content: "" });
  /** The rich-text editor's last reported markup; a report of the same markup is no edit. */
  const displayed = useRef<string>("");
  /** Set while the window is handed back to the pool: no list is read for it then. */
  const suppressList = useRef(false);
  const editRevision = useRef(0);
  const saveChain = useRef(new SaveChain());
  const lastSaveError = useRef<unknown>(null);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  const saveLatest = useRef<(auto: boolean) => Promise<boolean>>(async () => true);
  // A composition's letters are no text yet: the automatic save waits for its end.
  const composing = useRef(false);
  const [autoSaver] = useState(
    () =>
      new AutoSave(() => {
        if (!composing.current) void saveLatest.current(true);
      }),
  );

  const latest = useRef<NotepadLatest>({ tab, noteId, title, content, format, status, notes, baseDir });
  latest.current = { tab, noteId, title, content, format, status, notes, baseDir };

  /**
   * The page keeps one edit history for all it shows: when the surface goes from one
   * note (or its unsaved text) to another, the editor gets an element of its own, so
   * that an undo or redo never acts on the earlier note's steps. A note that gets its
   * id from its first save keeps its element (and the caret).
   */
  const nextEditorFor = useCallback((id: string | null) => {
    const s = latest.current;
    const fresh = s.noteId === null && s.status === "empty";
    if (!fresh && s.noteId !== id) setEditorKey((k) => k + 1);
  }, []);

  // ---- loading ----

  const applyNote = useCallback(
    (note: NoteContent) => {
      nextEditorFor(note.id);
      const { format: fmt, loaded: stored, migrated } = noteForSurface(note);
      // A note from an older version shown as note HTML: its text as found is kept first.
      if (migrated) void notesBackupOriginal(note.id, note.content).catch(() => undefined);
      loaded.current = stored;
      storedNote.current = { title: note.title ?? "", content: note.content };
      const shown = fmt === "html" ? resolveImageSources(stored, latest.current.baseDir, toAssetUrl) : stored;
      displayed.current = shown;
      autoSaver.settled();
      setNoteId(note.id);
      setTitle(note.title ?? "");
      setContent(shown);
      setFormat(fmt);
      setTab("new");
      setStatus("opened");
    },
    [autoSaver, nextEditorFor],
  );

  const reloadList = useCallback(() => {
    if (suppressList.current) return;
    notesList().then(
      (list) => {
        if (!suppressList.current) setNotes(list);
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    let alive = true;
    // Settings that cannot be read (a damaged config.json) are said once and hold up
    // nothing: the surface goes on with the default settings, saving itself.
    const stored = configGet().catch((error: unknown) => {
      if (alive) showToast(formatSettingsError(error));
      return DEFAULT_SURFACE_CONFIG;
    });
    void Promise.all([stored, suppressList.current ? Promise.resolve(null) : notesList()])
      .then(async ([config, list]) => {
        if (!alive) return;
        autoSave.current = config?.noteSurfaceAutoSave === true;
        hooksRef.current.onConfig(config);
        if (list) setNotes(list);
        if (initialNoteId) {
          const note = await notesGet(initialNoteId);
          if (alive) applyNote(note);
        }
      })
      .catch((error: unknown) => {
        if (alive) showToast(formatError(error));
      });
    imagesGetBaseDir().then(
      (dir) => {
        if (alive) setBaseDir(dir);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [initialNoteId, applyNote]);

  // The image base folder arrived: rebuild the display form unless the user changed the text.
  useEffect(() => {
    if (!baseDir || latest.current.format !== "html" || latest.current.status === "dirty" || !loaded.current) return;
    const shown = resolveImageSources(loaded.current, baseDir, toAssetUrl);
    displayed.current = shown;
    setContent(shown);
  }, [baseDir]);

  // ---- editing and saving ----

  const edited = useCallback(() => {
    editRevision.current += 1;
    setRevision(editRevision.current);
    setStatus("dirty");
  }, []);

  /** Saves the note; resolves true when it is stored (or nothing needed saving). */
  const save = useCallback(
    (auto: boolean): Promise<boolean> => {
      const categoryOf = (id: string | null) => (id ? (latest.current.notes.find((n) => n.id === id)?.category ?? "") : "");
      const run = async () => {
        const s = latest.current;
        const request: SaveNoteRequest = {
          title: s.title,
          content: s.format === "html" ? storedRichText(normalizeImageSources(s.content)) : s.content,
          category: categoryOf(s.noteId),
        };
        const revisionAtStart = editRevision.current;
        const ownEdits = holdsUnsavedText(s);
        try {
          const id = s.noteId;
          // Takes turns with other windows saving the same note (the main window's editor), and
          // keeps what one of them saved meanwhile as a note of its own before writing over it.
          const update = async (id: string): Promise<NoteContent | "nothing" | "shown"> => {
            // Without edits of its own the surface has nothing to write over a note changed,
            // moved or deleted where it did not hear of it (a sync): it shows the note as stored.
            if (!ownEdits) {
              const stored = await notesGet(id).catch((error: unknown) => {
                if (isNoteGoneError(error)) return null;
                throw error;
              });
              const changed =
                stored === null ||
                stored.title !== storedNote.current.title ||
                stored.content !== storedNote.current.content ||
                stored.category !== request.category;
              if (changed) {
                // Keys typed meanwhile are edits, which the next save stores as ever.
                if (stored === null || editRevision.current !== revisionAtStart) return "nothing";
                setNotes((list) => replaceOrAddNote(list, { ...listEntryFromContent(stored, markdownToPlainText), ...metadataOf(stored) }));
                applyNote(stored);
                return "shown";
              }
            }
            try {
              const { copy, format, category } = await keepOtherVersion({ notesGet, notesCreate }, id, storedNote.current, request);
              if (copy) {
                setNotes((list) => replaceOrAddNote(list, { ...listEntryFromContent(copy, markdownToPlainText), ...metadataOf(copy) }));
                showToast(otherVersionKeptText(copy.title));
              }
              // The surface never moves its note: a list that missed a move (a sync) must not move it back.
              const inPlace = category === null ? request : { ...request, category };
              return await notesUpdate(id, inOwnFormat(inPlace, s.format, format));
            } catch (error) {
              if (!isNoteGoneError(error)) throw error;
              return storeAgain({ ...request, format: s.format });
            }
          };
          const written = id ? await acrossWindows(`note-save:${id}`, () => update(id)) : await notesCreate(request);
          if (written === "nothing" || written === "shown") {
            autoSaver.settled();
            if (written === "shown" && !auto && id) hooksRef.current.onStoredByHand(id);
            return true;
          }
          const saved = written;
          storedNote.current = { title: saved.title, content: saved.content };
          latest.current.noteId = saved.id;
          setNoteId(saved.id);
          const entry = listEntryFromContent(saved, markdownToPlainText);
          setNotes((list) => replaceOrAddNote(list, { ...entry, ...metadataOf(saved) }));
          // Known at once to what runs before the next render (a close right after the save).
          const status = editRevision.current !== revisionAtStart ? "dirty" : "saved";
          latest.current.status = status;
          setStatus(status);
          autoSaver.settled();
          if (!auto && saved.id) hooksRef.current.onStoredByHand(saved.id);
          return true;
        } catch (error) {
          lastSaveError.current = error;
          latest.current.status = "saveFailed";
          setStatus("saveFailed");
          // The next try while it stays failed (a status already failed renders nothing new).
          autoSaver.arm(notepadAutoSaveDelay({ ...latest.current, autoSave: autoSave.current }));
          if (autoSaver.failed(auto)) showToast(formatError(error));
          return false;
        }
      };
      return saveChain.current.run(run);
    },
    [autoSaver, applyNote],
  );
  saveLatest.current = save;

  /** Saves first when the surface holds text the store lacks; false when that save failed. */
  const saveIfUnsaved = useCallback(async () => {
    const s = latest.current;
    if (!holdsUnsavedText(s)) return true;
    return save(false);
  }, [save]);

  // Autosave 900 ms after the last change, and every few seconds while it fails.
  useEffect(() => {
    autoSaver.arm(notepadAutoSaveDelay({ ...latest.current, autoSave: autoSave.current }));
    return () => autoSaver.arm(null);
  }, [revision, status, autoSaver]);

  useEffect(() => {
    const start = () => {
      composing.current = true;
    };
    const end = () => {
      composing.current = false;
      autoSaver.arm(notepadAutoSaveDelay({ ...latest.current, autoSave: autoSave.current }));
    };
    document.addEventListener("compositionstart", start, true);
    document.addEventListener("compositionend", end, true);
    return () => {
      document.removeEventListener("compositionstart", start, true);
      document.removeEventListener("compositionend", end, true);
    };
  }, [autoSaver]);

  // Ctrl+S / Cmd+S anywhere in the window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        void save(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [save]);

  const clear = useCallback(() => {
    nextEditorFor(null);
    autoSaver.settled();
    loaded.current = "";
    storedNote.current = { title: "", content: "" };
    displayed.current = "";
    setNoteId(null);
    latest.current.noteId = null;
    setTitle("");
    setContent("");
    setFormat("html");
    setTab("new");
    setStatus("empty");
    latest.current.status = "empty";
  }, [autoSaver, nextEditorFor]);

  // The first tab: back from the open list to the text as it was; in the editor, a new
  // empty pad once the text is stored.
  const firstTab = useCallback(async () => {
    if (latest.current.tab === "open") {
      setTab("new");
      return;
    }
    if (await saveIfUnsaved()) clear();
  }, [saveIfUnsaved, clear]);

  /** Opens a note of the list, once the text shown before is stored. */
  const openFromList = useCallback(
    async (id: string) => {
      if (!(await saveIfUnsaved())) return;
      try {
        applyNote(await notesGet(id));
      } catch (error) {
        showToast(formatError(error));
      }
    },
    [saveIfUnsaved, applyNote],
  );

  /** The text as a save would store it, for a draft of it. */
  const unsavedText = useCallback((): UnsavedText => {
    const s = latest.current;
    return { title: s.title, content: s.format === "html" ? storedRichText(normalizeImageSources(s.content)) : s.content, format: s.format };
  }, []);

  /** Whether the setting saves this surface's edits on its own. */
  const autoSaveOn = useCallback(() => autoSave.current, []);

  return {
    tab,
    setTab,
    noteId,
    title,
    setTitle,
    content,
    setContent,
    format,
    status,
    notes,
    setNotes,
    baseDir,
    editorKey,
    latest,
    displayed,
    suppressList,
    editRevision,
    lastSaveError,
    autoSaveOn,
    applyNote,
    reloadList,
    edited,
    save,
    saveIfUnsaved,
    unsavedText,
    clear,
    firstTab,
    openFromList,
  };
}

export type NotepadSession = ReturnType<typeof useNotepadSession>;
