// The notepad surface: the whole page of a notepad window (a small editor with an
// "open" list) and of a note tile (the note's card pinned to the desktop, edited in
// place, folded into a capsule). The host creates, places, pools and hides these
// windows; this view edits the note, saves it and asks the host for the rest.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { configGet, imagesGetBaseDir, notesCreate, notesGet, notesList, notesUpdate, updateInstallPrepareReport } from "../api/commands";
import {
  ownWindowLabel,
  recycleNotepadWindow,
  setWindowTileSurface,
  tileLayerGet,
  tileLayerSet,
  tilePaintReport,
} from "../api/surfaces";
import { listen, toAssetUrl } from "../bridge";
import { currentWindow } from "../bridge/window";
import {
  handleMarkdownPaste,
  handleRichTextDragOver,
  handleRichTextDrop,
  handleRichTextPaste,
  insertMarkdownPictures,
  MarkdownEditor,
  RichTextEditor,
  storeImages,
  type MarkdownIntakeHost,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../components/editor";
import { NoteCard } from "../components/surfaces/NoteCard";
import { NotepadOpenList } from "../components/surfaces/NotepadOpenList";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileCapsule } from "../components/surfaces/TileCapsule";
import { TileLayerMenu } from "../components/surfaces/TileLayerMenu";
import { useCapsuleFold } from "../components/surfaces/useCapsuleFold";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { CONFIG_CHANGED_EVENT, type AppConfig } from "../lib/appConfig";
import { readSurfaceAction, SURFACE_ACTION_EVENT } from "../lib/domEvents";
import { formatError } from "../lib/errors";
import {
  exemptFromTileEditing,
  exemptFromWindowDrag,
  holdsUnsavedText,
  NOTEPAD_STATUS_TEXT,
  notepadAutoSaveDelay,
  notepadCharCount,
  noteForSurface,
  paintStage,
  type NotepadStatus,
} from "../lib/notepad";
import { listEntryFromContent, replaceOrAddNote } from "../lib/noteFilter";
import { SaveChain } from "../lib/saveChain";
import { AutoSave } from "../session/autoSave";
import type { NoteContent, NoteFormat, NoteMetadata, SaveNoteRequest } from "../lib/noteTypes";
import { normalizeImageSources, resolveImageSources } from "../lib/imageSources";
import { markdownToPlainText } from "../lib/plainText";
import { showToast } from "../lib/toast";
import { acrossWindows } from "../lib/windowLock";
import { DEFAULT_TILE_COLOR, resolveTileColor } from "../lib/tileColor";

export type SurfaceMode = "pad" | "tile";
type Tab = "new" | "open";

interface SurfaceSettings {
  fontSize: number;
  renderMarkdown: boolean;
  saveReturnsToPin: boolean;
  tileColor: string;
  tileColorMode: string;
}

const DEFAULT_SETTINGS: SurfaceSettings = {
  fontSize: 14,
  renderMarkdown: false,
  saveReturnsToPin: false,
  tileColor: DEFAULT_TILE_COLOR,
  tileColorMode: "system",
};

function settingsFrom(config: AppConfig | null | undefined, before: SurfaceSettings): SurfaceSettings {
  if (!config) return before;
  return {
    fontSize: typeof config.surfaceFontSize === "number" ? config.surfaceFontSize : 14,
    renderMarkdown: config.tileRenderMarkdown === true,
    saveReturnsToPin: config.tileSaveReturnsToPin === true,
    tileColor: typeof config.tileColor === "string" ? config.tileColor : before.tileColor,
    tileColorMode: typeof config.tileColorMode === "string" ? config.tileColorMode : before.tileColorMode,
  };
}

export interface NotepadSurfaceProps {
  initialNoteId?: string;
  initialMode?: SurfaceMode;
  /** The tile opens in edit mode (a note made by the new-note shortcut). */
  startEditing?: boolean;
}

const EDIT_FOCUS_FIRST_MS = 120;
const EDIT_FOCUS_RETRY_MS = 150;
const EDIT_FOCUS_ATTEMPTS = 8;
const SHOW_FALLBACK_MS = 150;

function NoteIcon() {
  return (
    <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <path d="M6 3h9l4 4v14H6z" />
      <path d="M9 11h7M9 15h5" />
    </svg>
  );
}

export function NotepadSurface({ initialNoteId, initialMode = "pad", startEditing = false }: NotepadSurfaceProps) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<SurfaceMode>(initialMode);
  const [tab, setTab] = useState<Tab>("new");
  const [noteId, setNoteId] = useState<string | null>(null);
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const [format, setFormat] = useState<NoteFormat>("html");
  const [status, setStatus] = useState<NotepadStatus>("empty");
  const [notes, setNotes] = useState<NoteMetadata[]>([]);
  const [editing, setEditing] = useState(initialMode === "tile" && startEditing);
  const [closing, setClosing] = useState(false);
  const [shownOnce, setShownOnce] = useState(false);
  const [baseDir, setBaseDir] = useState<string | null>(null);
  const [settings, setSettings] = useState<SurfaceSettings>(DEFAULT_SETTINGS);
  const [themeTick, setThemeTick] = useState(0);
  const [revision, setRevision] = useState(0);

  const autoSave = useRef(false);
  const loaded = useRef<string>("");
  const displayed = useRef<string>("");
  const suppressList = useRef(false);
  const editRevision = useRef(0);
  const saveChain = useRef(new SaveChain());
  const saveLatest = useRef<(auto: boolean) => Promise<boolean>>(async () => true);
  const [autoSaver] = useState(() => new AutoSave(() => void saveLatest.current(true)));
  const lastSaveError = useRef<unknown>(null);
  const richText = useRef<RichTextEditorHandle | null>(null);
  const editorBox = useRef<HTMLDivElement>(null);
  const label = useRef<string | null>(null);

  // The latest state, for handlers that outlive a render.
  const latest = useRef({ mode, tab, noteId, title, content, format, status, notes, editing, settings, baseDir });
  latest.current = { mode, tab, noteId, title, content, format, status, notes, editing, settings, baseDir };

  const dragIntent = useTileDragIntent(mode === "tile");

  // ---- loading ----

  const applyNote = useCallback((note: NoteContent) => {
    const { format: fmt, loaded: stored } = noteForSurface(note);
    loaded.current = stored;
    const shown = fmt === "html" ? resolveImageSources(stored, latest.current.baseDir, toAssetUrl) : stored;
    displayed.current = shown;
    autoSaver.settled();
    setNoteId(note.id);
    setTitle(note.title ?? "");
    setContent(shown);
    setFormat(fmt);
    setTab("new");
    setStatus("opened");
  }, [autoSaver]);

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
    void Promise.all([configGet(), suppressList.current ? Promise.resolve(null) : notesList()])
      .then(async ([config, list]) => {
        if (!alive) return;
        autoSave.current = config?.noteSurfaceAutoSave === true;
        setSettings((before) => settingsFrom(config, before));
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
    ownWindowLabel().then(
      (l) => {
        label.current = l;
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

  // Settings that follow config-changed.
  useEffect(() => {
    const stop = listen<AppConfig>(CONFIG_CHANGED_EVENT, (config) => setSettings((before) => settingsFrom(config, before))).catch(
      () => undefined,
    );
    return () => void stop.then((unlisten) => unlisten?.());
  }, []);

  // The system tile colour follows the theme attribute.
  useEffect(() => {
    if (typeof MutationObserver !== "function") return;
    const observer = new MutationObserver(() => setThemeTick((n) => n + 1));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  const tileColor = useMemo(
    () => resolveTileColor(settings.tileColorMode, settings.tileColor),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings.tileColorMode, settings.tileColor, themeTick],
  );

  // The host knows whether this window is a tile.
  useEffect(() => {
    void ownWindowLabel()
      .then((l) => setWindowTileSurface(l, mode === "tile"))
      .catch(() => undefined);
  }, [mode]);

  // ---- showing the window ----

  const report = useCallback((stage: string) => {
    void ownWindowLabel()
      .then((l) => (l.startsWith("tile-") ? tilePaintReport(l, paintStage(stage, performance.now())) : undefined))
      .catch(() => undefined);
  }, []);

  const focusEditor = useCallback(() => {
    if (richText.current) {
      richText.current.focus();
      return;
    }
    editorBox.current?.querySelector<HTMLElement>("textarea, [contenteditable='true']")?.focus();
  }, []);

  useEffect(() => {
    report("mount");
    let done = false;
    const show = () => {
      if (done) return;
      done = true;
      void (async () => {
        await currentWindow.show().catch(() => undefined);
        await currentWindow.setFocus().catch(() => undefined);
        report("shown");
        focusEditor();
      })();
    };
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        report("first-frame");
        show();
      });
    });
    const timer = window.setTimeout(show, SHOW_FALLBACK_MS);
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
      window.clearTimeout(timer);
    };
  }, [report, focusEditor]);
  useEffect(() => {
    const timer = window.setTimeout(() => setShownOnce(true), 400);
    return () => window.clearTimeout(timer);
  }, []);

  // ---- editing and saving ----

  const edited = useCallback(() => {
    editRevision.current += 1;
    setRevision(editRevision.current);
    setStatus("dirty");
  }, []);

  const categoryOf = (id: string | null) => (id ? (latest.current.notes.find((n) => n.id === id)?.category ?? "") : "");

  /** Saves the note; resolves true when it is stored (or nothing needed saving). */
  const save = useCallback((auto: boolean): Promise<boolean> => {
    const run = async () => {
      const s = latest.current;
      const request: SaveNoteRequest = {
        title: s.title,
        content: s.format === "html" ? normalizeImageSources(s.content) : s.content,
        category: categoryOf(s.noteId),
      };
      const revisionAtStart = editRevision.current;
      try {
        const id = s.noteId;
        // Takes turns with other windows saving the same note (the main window's editor).
        const saved = id ? await acrossWindows(`note-save:${id}`, () => notesUpdate(id, request)) : await notesCreate(request);
        latest.current.noteId = saved.id;
        setNoteId(saved.id);
        const entry = listEntryFromContent(saved, markdownToPlainText);
        setNotes((list) => replaceOrAddNote(list, { ...entry, ...metadataOf(saved) }));
        // Known at once to what runs before the next render (a close right after the save).
        const status = editRevision.current !== revisionAtStart ? "dirty" : "saved";
        latest.current.status = status;
        setStatus(status);
        autoSaver.settled();
        const now = latest.current;
        if (!auto && now.settings.saveReturnsToPin && now.mode === "pad" && saved.id) setMode("tile");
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
  }, [autoSaver]);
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
    autoSaver.settled();
    loaded.current = "";
    displayed.current = "";
    setNoteId(null);
    latest.current.noteId = null;
    setTitle("");
    setContent("");
    setFormat("html");
    setTab("new");
    setStatus("empty");
  }, [autoSaver]);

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

  // ---- closing ----

  const closeSurface = useCallback(async () => {
    if (!(await saveIfUnsaved())) return;
    if (latest.current.mode === "tile") {
      void currentWindow.close().catch(() => undefined);
      return;
    }
    setClosing(true);
    suppressList.current = true;
    try {
      await recycleNotepadWindow(label.current ?? (await ownWindowLabel()));
      clear();
      setNotes([]);
      setClosing(false);
    } catch (error) {
      suppressList.current = false;
      setClosing(false);
      showToast(formatError(error));
    }
  }, [saveIfUnsaved, clear]);

  useEffect(() => {
    const onAction = (e: Event) => {
      if (readSurfaceAction(e) === "close") void closeSurface();
    };
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    return () => window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
  }, [closeSurface]);

  // ---- host events ----

  useEffect(() => {
    const stops = [
      listen<string>("notepad:activate", (target) => {
        if (!label.current || target !== label.current) return;
        suppressList.current = false;
        setShownOnce(true);
        clear();
        setClosing(false);
        setEditing(false);
        setMode("pad");
        reloadList();
        void (async () => {
          await currentWindow.show().catch(() => undefined);
          await currentWindow.setFocus().catch(() => undefined);
          focusEditor();
        })();
      }),
      listen("notes-changed", () => {
        reloadList();
        const s = latest.current;
        if (!s.noteId || s.status === "dirty") return;
        const revisionAtStart = editRevision.current;
        const id = s.noteId;
        notesGet(id).then(
          (note) => {
            const now = latest.current;
            if (now.noteId === id && now.status !== "dirty" && editRevision.current === revisionAtStart) applyNote(note);
          },
          () => undefined,
        );
      }),
      listen<{ requestId: string }>("update://prepare-install", async (payload) => {
        const requestId = payload?.requestId;
        const windowLabel = await ownWindowLabel().catch(() => "notepad");
        let answer: { status: "ready" | "failed"; message?: string } = { status: "ready" };
        if (holdsUnsavedText(latest.current) && !(await save(false))) {
          answer = { status: "failed", message: formatError(lastSaveError.current) };
        }
        try {
          await updateInstallPrepareReport(requestId, windowLabel, answer.status, answer.message);
        } catch (error) {
          void updateInstallPrepareReport(requestId, windowLabel, "failed", formatError(error)).catch(() => undefined);
        }
      }),
    ];
    return () => stops.forEach((stop) => void stop.then((unlisten) => unlisten?.()).catch(() => undefined));
  }, [applyNote, clear, focusEditor, reloadList, save]);

  // ---- tile behaviour ----

  const layerKey = noteId ?? "note";

  // A tile on the bottom layer goes back under other windows whenever it loses focus.
  useEffect(() => {
    if (mode !== "tile") return;
    const onBlur = () => {
      const key = latest.current.noteId ?? "note";
      void tileLayerGet(key)
        .then(async (layer) => {
          if (layer === "bottom") await tileLayerSet(key, "bottom", label.current ?? (await ownWindowLabel()));
        })
        .catch(() => undefined);
    };
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, [mode]);

  const leaveEditing = useCallback(() => {
    setEditing(false);
    return save(false);
  }, [save]);

  // While editing: focus the editor until it has the focus (at most 8 attempts); Escape or
  // leaving the window ends editing and saves.
  useEffect(() => {
    if (!editing) return;
    let attempts = 0;
    let timer = window.setTimeout(function tryFocus() {
      attempts += 1;
      focusEditor();
      const active = document.activeElement as HTMLElement | null;
      if (active?.isContentEditable || active instanceof HTMLTextAreaElement || attempts >= EDIT_FOCUS_ATTEMPTS) return;
      timer = window.setTimeout(tryFocus, EDIT_FOCUS_RETRY_MS);
    }, startEditing ? EDIT_FOCUS_RETRY_MS : EDIT_FOCUS_FIRST_MS);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void leaveEditing();
    };
    const onBlur = () => void leaveEditing();
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
    };
  }, [editing, focusEditor, leaveEditing, startEditing]);

  const capsuleFold = useCapsuleFold();
  const { fold: foldWindow } = capsuleFold;
  const fold = useCallback(async () => {
    if (latest.current.editing) await leaveEditing();
    await foldWindow();
  }, [leaveEditing, foldWindow]);

  const unpin = useCallback(async () => {
    if (latest.current.editing) {
      setEditing(false);
      if (!(await save(false))) return;
    }
    await closeSurface();
  }, [save, closeSurface]);

  const pinToTile = useCallback(async () => {
    const s = latest.current;
    if ((autoSave.current || !s.noteId) && !(await save(false))) return;
    setMode("tile");
  }, [save]);

  // ---- images and paste ----

  const intake: RichTextIntakeHost = useMemo(
    () => ({
      editor: () => richText.current,
      ensureNoteId: async () => {
        if (latest.current.noteId) return latest.current.noteId;
        return (await save(false)) ? latest.current.noteId : null;
      },
      openNoteId: () => latest.current.noteId,
      baseDir: () => latest.current.baseDir,
      onInserted: edited,
    }),
    [save, edited],
  );

  // Pictures pasted into a Markdown note go in as image tags at the caret of its source.
  const markdownIntake: MarkdownIntakeHost = useMemo(
    () => ({
      openNoteId: () => latest.current.noteId,
      baseDir: () => latest.current.baseDir,
      insertText: (text: string) => {
        const area = editorBox.current?.querySelector("textarea");
        const value = latest.current.content;
        const start = area?.selectionStart ?? value.length;
        const end = area?.selectionEnd ?? start;
        setContent(value.slice(0, start) + text + value.slice(end));
        edited();
        if (area) requestAnimationFrame(() => area.setSelectionRange(start + text.length, start + text.length));
      },
    }),
    [edited],
  );

  // ---- views ----

  const onRichChange = (html: string) => {
    if (html === displayed.current) return;
    displayed.current = html;
    setContent(html);
    edited();
  };
  const onMarkdownChange = (text: string) => {
    setContent(text);
    edited();
  };

  const editor = (inTile: boolean) =>
    format === "markdown" ? (
      <MarkdownEditor
        value={content}
        onChange={onMarkdownChange}
        fontSize={settings.fontSize}
        lineHeight={1.9}
        showModeBar={false}
        viewMode="edit"
        imageBaseDir={baseDir}
        placeholder={t("notepad.placeholder.content", { defaultValue: "写点什么……" })}
        onPaste={(e) =>
          handleMarkdownPaste(e, (files) => void insertMarkdownPictures((id, dir) => storeImages(files, id, dir), markdownIntake))
        }
        className="h-full"
      />
    ) : (
      <RichTextEditor
        value={content}
        onChange={onRichChange}
        onLoaded={(_value, html) => {
          displayed.current = html;
        }}
        showToolbar={false}
        fontSize={settings.fontSize}
        firstLineIndent={0}
        noteId={noteId}
        placeholder={t("notepad.placeholder.content", { defaultValue: "写点什么……" })}
        onReady={(h) => {
          richText.current = h;
        }}
        onPaste={(e) => handleRichTextPaste(e, intake)}
        onDragOver={handleRichTextDragOver}
        onDrop={(e) => handleRichTextDrop(e, intake)}
        className={inTile ? "h-full" : "h-full"}
      />
    );

  const titleInput = (
    <input
      value={title}
      data-surface-title=""
      placeholder={t("notepad.placeholder.title", { defaultValue: "标题（可选）" })}
      className="w-full bg-transparent font-display font-semibold text-ink outline-none placeholder:text-ink-faint"
      style={{ fontSize: settings.fontSize + 1 }}
      onChange={(e) => {
        setTitle(e.target.value);
        edited();
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === "ArrowDown") {
          e.preventDefault();
          focusEditor();
        }
      }}
    />
  );

  const animation = closing ? "zv-surface-exit" : shownOnce ? "" : "zv-surface-enter";
  const trimmedTitle = title.trim();

  const { folded: capsule, edge, busy } = capsuleFold;
  if (mode === "tile" && capsule) {
    return (
      <div className="h-full w-full" data-view="tile">
        <TileCapsule title={trimmedTitle || t("tile.empty", { defaultValue: "空" })} edge={edge} onExpand={() => void capsuleFold.unfold()} icon={<NoteIcon />} />
      </div>
    );
  }

  if (mode === "tile") {
    const tileButtons = (
      <div className="absolute top-2 right-2 z-10 flex items-center gap-1 opacity-70 transition-opacity group-hover:opacity-100 hover:opacity-100">
        <TileButton title={t("tile.capsuleCollapse", { defaultValue: "收成胶囊" })} onClick={() => void fold()} data-note-tile-capsule="true">
          <path d="M5 12h14" />
        </TileButton>
        <TileLayerMenu layerKey={layerKey} />
        <TileButton title={t("tile.unpin", { defaultValue: "取消钉屏" })} onClick={() => void unpin()} data-note-tile-unpin="">
          <path d="M7 7l10 10M17 7L7 17" />
        </TileButton>
      </div>
    );
    const onTileMouseDown = (e: ReactMouseEvent) => {
      if (!exemptFromWindowDrag(e.target)) dragIntent.onMouseDown(e);
    };
    return (
      <div className={`relative h-full w-full ${animation}`} data-view="tile" data-view-subject={initialNoteId}>
        {editing ? (
          <div
            data-surface-mode="tile"
            data-context-menu="tile"
            data-note-id={noteId ?? ""}
            data-tile-editing="true"
            className="app-surface-frame group relative flex h-full w-full flex-col overflow-hidden border border-paper-deep bg-paper p-4"
            onMouseDown={onTileMouseDown}
          >
            <div className="pr-20">{titleInput}</div>
            <div ref={editorBox} className="mt-3 min-h-0 flex-1 overflow-y-auto">
              {editor(true)}
            </div>
            {tileButtons}
          </div>
        ) : (
          <NoteCard
            data-surface-mode="tile"
            data-context-menu="tile"
            data-note-id={noteId ?? ""}
            title={trimmedTitle || undefined}
            content={content}
            tileColor={tileColor}
            width="100%"
            fontSize={settings.fontSize}
            renderMarkdown={format === "markdown" || settings.renderMarkdown}
            imageBaseDir={baseDir}
            className="h-full"
            onMouseDown={onTileMouseDown}
            onDoubleClick={(e) => {
              if (exemptFromTileEditing(e.target)) return;
              dragIntent.clear();
              setEditing(true);
            }}
          >
            {tileButtons}
          </NoteCard>
        )}
        <SurfaceResizeHandles disabled={busy} />
      </div>
    );
  }

  const statusText = NOTEPAD_STATUS_TEXT[status];
  return (
    <div className={`relative h-full w-full ${animation}`} data-view="notepad" data-view-subject={initialNoteId}>
      <div data-surface-mode="pad" className="app-surface-frame relative flex h-full w-full flex-col overflow-hidden border border-paper-deep bg-paper">
        <div
          className="flex items-center gap-1 px-3 pt-2 pb-1.5"
          data-pad-header=""
          onMouseDown={(e) => {
            if (e.button === 0 && !exemptFromWindowDrag(e.target)) void currentWindow.startDragging().catch(() => undefined);
          }}
        >
          <TabButton active={tab === "new"} onClick={() => void firstTab()} data-pad-tab="new">
            {noteId ? t("notepad.tab.edit", { defaultValue: "编辑" }) : t("notepad.tab.new", { defaultValue: "新建" })}
          </TabButton>
          <TabButton active={tab === "open"} onClick={() => setTab("open")} data-pad-tab="open">
            {t("notepad.tab.open", { defaultValue: "打开" })}
          </TabButton>
          <span className="flex-1" />
          <TileButton title={t("notepad.tooltip.pinToTile", { defaultValue: "转为磁贴" })} onClick={() => void pinToTile()} data-pad-pin="">
            <path d="M9 4h6l-1 5 3 3H7l3-3zM12 12v8" />
          </TileButton>
          <TileButton title={t("notepad.tooltip.close", { defaultValue: "关闭" })} onClick={() => void closeSurface()} data-pad-close="">
            <path d="M7 7l10 10M17 7L7 17" />
          </TileButton>
        </div>
        <div className="mx-3 border-t border-paper-deep" />
        {tab === "new" ? (
          <div className="flex min-h-0 flex-1 flex-col px-4 pt-3 pb-2" data-pad-editor-body="">
            {titleInput}
            <div ref={editorBox} className="mt-2 min-h-0 flex-1 overflow-y-auto">
              {editor(false)}
            </div>
            <div className="flex items-center gap-2 pt-1.5 text-11 text-ink-faint" data-pad-status={status}>
              <span data-pad-count="">
                {notepadCharCount(content, format)} {t("common.wordCountUnit", { defaultValue: "字" })} · {t(statusText.key, { defaultValue: statusText.text })}
              </span>
              <span className="flex-1" />
              <button type="button" className="rounded px-2 py-0.5 hover:bg-paper-deep/60" onClick={clear} data-pad-clear="">
                {t("notepad.button.clear", { defaultValue: "清空" })}
              </button>
              <button type="button" className="rounded bg-bamboo px-2.5 py-0.5 text-white hover:bg-bamboo-light" onClick={() => void save(false)} data-pad-save="">
                {t("common.save", { defaultValue: "保存" })}
              </button>
            </div>
          </div>
        ) : (
          <NotepadOpenList notes={notes} onOpen={(id) => void openFromList(id)} />
        )}
      </div>
      <SurfaceResizeHandles disabled={busy} />
    </div>
  );
}

function metadataOf(note: NoteContent): NoteMetadata {
  const { content: _content, ...metadata } = note;
  void _content;
  return metadata;
}

/** A small button of the surface: what it does, its content and its data attributes. */
interface SurfaceButtonProps {
  onClick(): void;
  children: React.ReactNode;
  [data: `data-${string}`]: string;
}

function TileButton({ title, onClick, children, ...data }: SurfaceButtonProps & { title: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className="flex h-6 w-6 items-center justify-center rounded-full text-ink-soft hover:bg-paper-deep/60"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      {...data}
    >
      <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
        {children}
      </svg>
    </button>
  );
}

function TabButton({ active, onClick, children, ...data }: SurfaceButtonProps & { active: boolean }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      className={`rounded-md px-2 py-0.5 text-12 ${active ? "bg-bamboo-mist text-bamboo" : "text-ink-soft hover:bg-paper-deep/50"}`}
      onClick={onClick}
      {...data}
    >
      {children}
    </button>
  );
}
