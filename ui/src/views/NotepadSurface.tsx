// The notepad surface: the whole page of a notepad window (a small editor with an
// "open" list) and of a note tile (the note's card pinned to the desktop, edited in
// place, folded into a capsule). The host creates, places, pools and hides these
// windows; this view edits the note through its session (session/useNotepadSession),
// saves it and asks the host for the rest. Its parts live in views/notepad.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { notesGet, notesUpdate } from "../api/commands";
import { ownWindowLabel, recycleNotepadWindow, setWindowTileSurface } from "../api/surfaces";
import { currentWindow } from "../bridge/window";
import type { MarkdownIntakeHost, RichTextEditorHandle, RichTextIntakeHost } from "../components/editor";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileCapsule } from "../components/surfaces/TileCapsule";
import { useCapsuleFold } from "../components/surfaces/useCapsuleFold";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { readSurfaceAction, SURFACE_ACTION_EVENT } from "../lib/domEvents";
import { formatError } from "../lib/errors";
import type { SurfaceMode } from "../lib/notepad";
import { noteFormatOf } from "../lib/noteTypes";
import { showToast } from "../lib/toast";
import { acrossWindows } from "../lib/windowLock";
import { keepDraftOnce } from "../session/noteDrafts";
import { useNotepadSession } from "../session/useNotepadSession";
import { PadBody } from "./notepad/PadBody";
import { NoteIcon, SurfaceEditor, SurfaceTitle } from "./notepad/SurfaceParts";
import { TileBody } from "./notepad/TileBody";
import { useNotepadHostEvents } from "./notepad/useNotepadHostEvents";
import { useSurfaceReveal } from "./notepad/useSurfaceReveal";
import { useSurfaceSettings } from "./notepad/useSurfaceSettings";
import { useTileEditing } from "./notepad/useTileEditing";
import { useTileFollowsNote } from "./notepad/useTileFollowsNote";

export type { SurfaceMode } from "../lib/notepad";

export interface NotepadSurfaceProps {
  initialNoteId?: string;
  initialMode?: SurfaceMode;
  /** The tile opens in edit mode (a note made by the new-note shortcut). */
  startEditing?: boolean;
}

export function NotepadSurface({ initialNoteId, initialMode = "pad", startEditing = false }: NotepadSurfaceProps) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<SurfaceMode>(initialMode);
  const [closing, setClosing] = useState(false);
  const richText = useRef<RichTextEditorHandle | null>(null);
  const editorBox = useRef<HTMLDivElement>(null);
  const label = useRef<string | null>(null);
  /** How often the host has handed this window out again as an empty pad. */
  const activations = useRef(0);
  const { settings, follow, tileColor } = useSurfaceSettings();

  // The latest surface state, for handlers that outlive a render.
  const view = useRef({ mode, settings, editing: false });

  const session = useNotepadSession(initialNoteId, {
    onConfig: follow,
    onStoredByHand: () => {
      const now = view.current;
      if (now.settings.saveReturnsToPin && now.mode === "pad") setMode("tile");
    },
  });
  const { noteId, title, content, format, latest, save, saveIfUnsaved, unsavedText, clear, edited, reloadList, setNotes, suppressList } = session;

  const dragIntent = useTileDragIntent(mode === "tile");

  useEffect(() => {
    ownWindowLabel().then(
      (l) => {
        label.current = l;
      },
      () => undefined,
    );
  }, []);

  // The host knows whether this window is a tile.
  useEffect(() => {
    void ownWindowLabel()
      .then((l) => setWindowTileSurface(l, mode === "tile"))
      .catch(() => undefined);
  }, [mode]);

  const focusEditor = useCallback(() => {
    if (richText.current) {
      richText.current.focus();
      return;
    }
    editorBox.current?.querySelector<HTMLElement>("textarea, [contenteditable='true']")?.focus();
  }, []);

  const { shownOnce, setShownOnce } = useSurfaceReveal(focusEditor);

  const openNoteId = useCallback(() => latest.current.noteId, [latest]);
  // A tile that leaves editing before its note has been read holds nothing of its own
  // (a save then would make another, empty note); otherwise leaving saves.
  const saveOnLeave = useCallback(() => (latest.current.noteId ? save(false) : saveIfUnsaved()), [latest, save, saveIfUnsaved]);
  const { editing, setEditing, leaveEditing } = useTileEditing({
    mode,
    startEditing,
    initialEditing: initialMode === "tile" && startEditing,
    label,
    noteId: openNoteId,
    focusEditor,
    save: saveOnLeave,
  });
  view.current = { mode, settings, editing };
  const capsuleFold = useCapsuleFold();
  const leaving = useTileFollowsNote({ view, latest, folded: capsuleFold.folded, noteId, status: session.status, initialNoteId });

  // ---- closing ----

  const closeSurface = useCallback(async () => {
    if (view.current.mode === "tile") leaving.current = true;
    if (!(await saveIfUnsaved())) {
      leaving.current = false;
      return;
    }
    if (view.current.mode === "tile") {
      void currentWindow.close().catch(() => undefined);
      return;
    }
    setClosing(true);
    suppressList.current = true;
    const handedOut = activations.current;
    try {
      await recycleNotepadWindow(label.current ?? (await ownWindowLabel()));
      // Handed out again before this answer came: the pad is already a new one, and
      // what is typed into it now is not the closed note's.
      if (activations.current !== handedOut) return;
      // Keys typed while the save and the hand-back were on their way are stored too
      // (kept as a draft when that save fails), never emptied away with the pad.
      if (!(await saveIfUnsaved())) await keepDraftOnce(unsavedText());
      if (activations.current !== handedOut) return;
      clear();
      setNotes([]);
      setClosing(false);
    } catch (error) {
      suppressList.current = false;
      setClosing(false);
      showToast(formatError(error));
    }
  }, [saveIfUnsaved, unsavedText, clear, setNotes, suppressList, leaving]);

  useEffect(() => {
    const onAction = (e: Event) => {
      if (readSurfaceAction(e) === "close") void closeSurface();
    };
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    return () => window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
  }, [closeSurface]);

  // ---- host events ----

  const onActivate = useCallback(() => {
    activations.current += 1;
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
  }, [setShownOnce, clear, setEditing, reloadList, focusEditor]);
  // A tile whose note is gone (a sync deleted it) goes, as one of a note deleted here does.
  const onNoteGone = useCallback(() => view.current.mode === "tile" && void closeSurface(), [closeSurface]);
  useNotepadHostEvents(session, label, onActivate, onNoteGone);

  // ---- tile behaviour ----

  const { fold: foldWindow } = capsuleFold;
  const fold = useCallback(async () => {
    leaving.current = true;
    if (view.current.editing) await leaveEditing();
    await foldWindow().finally(() => (leaving.current = false));
  }, [leaveEditing, foldWindow, leaving]);

  const unpin = useCallback(async () => {
    if (view.current.editing) {
      leaving.current = true;
      setEditing(false);
      leaving.current = await save(false);
      if (!leaving.current) return;
    }
    await closeSurface();
  }, [save, closeSurface, setEditing, leaving]);

  const { autoSaveOn } = session;
  const pinToTile = useCallback(async () => {
    const s = latest.current;
    if ((autoSaveOn() || !s.noteId) && !(await save(false))) return;
    setMode("tile");
  }, [save, latest, autoSaveOn]);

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
      rewriteStored: (noteId, change) =>
        acrossWindows(`note-save:${noteId}`, async () => {
          const note = await notesGet(noteId);
          const content = noteFormatOf(note) === "html" ? change(note.content) : note.content;
          if (content !== note.content) await notesUpdate(noteId, { title: note.title, content, category: note.category || "" });
        }),
    }),
    [save, edited, latest],
  );

  // Pictures pasted into a Markdown note go in as image tags at the caret of its source.
  const { setContent } = session;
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
    [edited, latest, setContent],
  );

  // ---- views ----

  const { displayed, setTitle } = session;
  const editor = (
    <SurfaceEditor
      key={session.editorKey}
      format={format}
      content={content}
      noteId={noteId}
      fontSize={settings.fontSize}
      baseDir={session.baseDir}
      onRichChange={(html) => {
        if (html === displayed.current) return;
        displayed.current = html;
        setContent(html);
        edited();
      }}
      onRichLoaded={(html) => {
        displayed.current = html;
      }}
      onMarkdownChange={(text) => {
        setContent(text);
        edited();
      }}
      onReady={(h) => {
        richText.current = h;
      }}
      intake={intake}
      markdownIntake={markdownIntake}
    />
  );

  const titleInput = (
    <SurfaceTitle
      value={title}
      fontSize={settings.fontSize}
      onChange={(value) => {
        setTitle(value);
        edited();
      }}
      onLeave={focusEditor}
    />
  );

  const animation = closing ? "zv-surface-exit" : shownOnce ? "" : "zv-surface-enter";

  const { folded: capsule, edge, busy } = capsuleFold;
  if (mode === "tile" && capsule) {
    return (
      <div className="h-full w-full" data-view="tile">
        <TileCapsule title={title.trim() || t("tile.empty", { defaultValue: "空" })} edge={edge} onExpand={() => void capsuleFold.unfold()} icon={<NoteIcon />} />
      </div>
    );
  }

  return (
    <div className={`relative h-full w-full ${animation}`} data-view={mode === "tile" ? "tile" : "notepad"} data-view-subject={initialNoteId}>
      {mode === "tile" ? (
        <TileBody
          editing={editing}
          noteId={noteId}
          title={title}
          content={content}
          format={format}
          tileColor={tileColor}
          fontSize={settings.fontSize}
          renderMarkdown={settings.renderMarkdown}
          baseDir={session.baseDir}
          editorBox={editorBox}
          titleInput={titleInput}
          editor={editor}
          onDragMouseDown={(e: ReactMouseEvent) => dragIntent.onMouseDown(e)}
          onStartEditing={() => {
            dragIntent.clear();
            setEditing(true);
          }}
          onFold={() => void fold()}
          onUnpin={() => void unpin()}
        />
      ) : (
        <PadBody
          tab={session.tab}
          noteId={noteId}
          content={content}
          format={format}
          status={session.status}
          notes={session.notes}
          editorBox={editorBox}
          titleInput={titleInput}
          editor={editor}
          onFirstTab={() => void session.firstTab()}
          onOpenTab={() => session.setTab("open")}
          onPin={() => void pinToTile()}
          onClose={() => void closeSurface()}
          onClear={clear}
          onSave={() => void save(false)}
          onOpenNote={(id) => void session.openFromList(id)}
        />
      )}
      <SurfaceResizeHandles disabled={busy} />
    </div>
  );
}
