// The main window: title bar, sidebar with the note list, the editor column and one
// side panel at a time. This file puts the window together and runs the start-up; each
// concern lives in its own hook beside it (settings, panels, window size, menus, host
// events, save protection, category and note-menu actions, pictures, paste), and the
// note state in the editing session (useMainSession, on session/noteSession.ts).

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { sortByStoredOrder } from "../../api/categories";
import { toggleCalendarWindow } from "../../api/mainWindow";
import { currentWindow } from "../../bridge";
import { BackgroundLayer } from "../../components/BackgroundLayer";
import { ImageAnnotator, type RichTextEditorHandle } from "../../components/editor";
import { CategoryMenu } from "../../components/main/CategoryMenu";
import { EditorColumn } from "../../components/main/EditorColumn";
import { useInNoteSearch } from "../../components/main/InNoteSearch";
import { InsertMenu } from "../../components/main/InsertMenu";
import { NoteMenu } from "../../components/main/NoteMenu";
import type { TodoSource } from "../../components/main/NoteToTodoDialog";
import { Sidebar } from "../../components/main/Sidebar";
import { TitleBar } from "../../components/main/TitleBar";
import { preloadable } from "../../components/preloadable";
import { useNarrowLayout } from "../../hooks/useNarrowLayout";
import { formatError } from "../../lib/errors";
import { filterNotes, noteDisplayTitle } from "../../lib/noteFilter";
import { noteGrouping } from "../../lib/noteTree";
import { buildNoteLinkHtml } from "../../lib/noteDialect";
import { showToast } from "../../lib/toast";
import { SidePanelColumn } from "./SidePanelColumn";
import type { MainWindowSlots } from "./slots";
import { useCategoryActions } from "./useCategoryActions";
import { useDropAndPaste } from "./useDropAndPaste";
import { useEditorMenuActions } from "./useEditorMenuActions";
import { useHostEvents } from "./useHostEvents";
import { useMainSession } from "./useMainSession";
import { useMenus } from "./useMenus";
import { useNoteListUi } from "../../hooks/useNoteListUi";
import { useNoteMenuActions } from "./useNoteMenuActions";
import { usePanels } from "./usePanels";
import { usePictureIntake } from "./usePictureIntake";
import { closeAfterSave, useSaveProtection } from "./useSaveProtection";
import { QuitBlockedDialog } from "../../components/main/QuitBlockedDialog";
import { useSettings } from "./useSettings";
import { useStartup } from "./useStartup";
import { useTileWindows } from "./useTileWindows";
import { useWindowSize } from "./useWindowSize";

// Dialogs the first screen never shows: their script is fetched when one first opens.
const InsertNoteDialog = preloadable(() => import("../../components/main/InsertNoteDialog").then((m) => m.InsertNoteDialog)).Component;
const NoteToTodoDialog = preloadable(() => import("../../components/main/NoteToTodoDialog").then((m) => m.NoteToTodoDialog)).Component;

export function MainWindow({ slots = {} }: { slots?: MainWindowSlots }) {
  const { t } = useTranslation();
  const labelRef = useRef("main");
  const slotsRef = useRef(slots);
  slotsRef.current = slots;
  const editorHandle = useRef<RichTextEditorHandle | null>(null);

  const session = useMainSession(slotsRef, editorHandle);
  const state = useSyncExternalStore(session.subscribe, session.getState);
  // The categories the window starts with are folded from its first render on.
  const ui = useNoteListUi(session.getState().categories);
  const search = useInNoteSearch(
    useCallback(() => editorHandle.current?.element() ?? null, []),
    state.openId,
  );

  const settings = useSettings(session);
  const config = settings.config;
  const panels = usePanels(config !== null, settings.ensureLoaded);
  const windowSize = useWindowSize();
  // Below 768 px one pane shows under the editor bar: a side panel, else the note list, else the editor.
  const narrow = useNarrowLayout();
  const menus = useMenus(ui.selection !== null);
  const { noteMenu, categoryMenu, closeMenus } = menus;
  const tiles = useTileWindows(session);
  const [todoSource, setTodoSource] = useState<TodoSource | null>(null);
  const [scrollTodoId, setScrollTodoId] = useState<string | null>(null);
  const [insertMenu, setInsertMenu] = useState<{ x: number; y: number } | null>(null);
  const [insertNoteOpen, setInsertNoteOpen] = useState(false);
  // Where the note link goes: the caret when the insert menu opened (the dialog takes the focus).
  const insertAt = useRef<Range | null>(null);
  // The picture being annotated and the note it belongs to.
  const [annotating, setAnnotating] = useState<{ noteId: string; path: string } | null>(null);
  const imageInput = useRef<HTMLInputElement>(null);

  useHostEvents(session, ui, panels.openAbout);
  useSaveProtection(session, labelRef);

  // ----- start-up -----
  const backgroundStarted = useStartup({ session, labelRef, windowSize, settings, ui, tiles });

  // The list search carries over into the note that opens.
  useEffect(() => {
    if (state.openSerial === 0) return;
    search.carryOver(ui.query);
    // Only a new open triggers the carry-over.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.openSerial]);

  // ----- list -----
  const matching = useMemo(() => filterNotes(state.notes, ui.query), [state.notes, ui.query]);
  // Remembers its last answer: a change of one note regroups only that note's category.
  const grouping = useMemo(() => noteGrouping(), []);
  const groups = useMemo(
    () => grouping(matching, state.categories, ui.sortMode, ui.sortReversed, ui.categoryOrder),
    [grouping, matching, state.categories, ui.sortMode, ui.sortReversed, ui.categoryOrder],
  );
  const groupsRef = useRef(groups);
  groupsRef.current = groups;

  const categories = useCategoryActions(session, ui, groupsRef, closeMenus);
  const { renaming, setRenaming, commitDrop } = categories;
  const noteActions = useNoteMenuActions(session, ui, menus, commitDrop, setTodoSource);
  const pictures = usePictureIntake(session, editorHandle);
  const { intake, insertImages } = pictures;
  const dropAndPaste = useDropAndPaste(session, editorHandle, pictures);
  const { onEditorMenuAction } = useEditorMenuActions(editorHandle, dropAndPaste.pasteFromClipboard, setTodoSource);

  // In the narrow layout a note that opens takes the pane from the list.
  const { setSidebarCollapsed } = panels;
  useEffect(() => {
    if (narrow && state.openSerial > 0) setSidebarCollapsed(true);
  }, [narrow, state.openSerial, setSidebarCollapsed]);

  const openEntry = state.openId ? session.listEntry(state.openId) : undefined;
  const menuNote = noteMenu ? session.listEntry(noteMenu.noteId) : undefined;
  const { sidebarCollapsed, sidebarWidth, todoOpen } = panels;

  return (
    <div className="relative flex h-full w-full flex-col overflow-hidden rounded-[var(--app-surface-radius)] bg-paper text-ink" data-view="main">
      <BackgroundLayer config={config} />
      {backgroundStarted && slots.background?.()}
      <TitleBar
        selectionCount={ui.selection !== null ? ui.selection.length : null}
        maximized={windowSize.maximized}
        syncButton={slots.syncButton?.()}
        onCalendar={() => void toggleCalendarWindow(null).catch((e) => showToast(formatError(e), "error"))}
        onAccount={slots.accountPanel ? panels.toggleAccount : () => void panels.toggleSettings()}
        onMinimize={() => void currentWindow.minimize().catch(() => undefined)}
        onToggleMaximize={windowSize.toggleMaximize}
        onClose={() => void closeAfterSave(session)}
        onStartDrag={() => void currentWindow.startDragging().catch(() => undefined)}
      />
      <div className="relative z-10 flex min-h-0 flex-1">
        <aside
          data-sidebar-pane=""
          className={
            narrow
              ? `absolute top-10 right-0 bottom-0 left-0 z-20 overflow-hidden bg-list-bg ${sidebarCollapsed || panels.panel !== null ? "hidden" : ""}`
              : "relative shrink-0 overflow-hidden bg-list-bg/80 transition-[width] duration-[600ms]"
          }
          style={narrow ? undefined : { width: sidebarCollapsed ? 0 : sidebarWidth }}
        >
          <div className="h-full" style={{ width: narrow ? "100%" : sidebarWidth }}>
            <Sidebar
              ui={ui}
              groups={groups}
              matching={matching}
              externalFiles={state.externalFiles}
              openId={state.openId}
              loading={state.loading}
              menuNoteId={noteMenu && !noteMenu.closing ? noteMenu.noteId : null}
              renaming={renaming}
              onNewNote={(kind) => void noteActions.onNewNote(kind)}
              onSelectNote={(id) => {
                if (narrow) setSidebarCollapsed(true);
                void session.select(id);
              }}
              onSelectExternal={(path) => void session.selectExternal(path)}
              onRemoveExternal={(path) =>
                void session.removeExternal(path, {
                  untitled: t("common.untitledFile", { defaultValue: "未命名文件" }),
                  question: (title) =>
                    t("main.confirm.unsavedExternalFile", {
                      title,
                      defaultValue: "「{{title}}」有未保存的更改，是否保存到原文件？",
                    }),
                })
              }
              onNoteMenu={menus.openNoteMenu}
              onCategoryMenu={menus.openCategoryMenu}
              onCreateCategory={categories.createCategory}
              onRenameCommit={categories.renameCategory}
              onRenameCancel={() => setRenaming(null)}
              onDropNote={(id, target) => void commitDrop(id, target)}
              onReorderCategories={categories.reorderCategories}
              onCloseSearch={() => {
                ui.setQuery("");
                ui.setSearchOpen(false);
                search.close();
              }}
            />
          </div>
          {!sidebarCollapsed && !narrow && (
            <div
              className="absolute top-0 right-0 bottom-0 w-1.5 cursor-col-resize"
              title={t("main.sidebar.resizeHint", { defaultValue: "拖动调节笔记区宽度" })}
              onMouseDown={panels.startResize("sidebar")}
            />
          )}
        </aside>

        <EditorColumn
          state={state}
          updatedAt={openEntry?.updatedAt}
          storedCount={openEntry?.wordCount}
          fontSize={typeof config?.fontSize === "number" ? config.fontSize : 14}
          lineHeight={typeof config?.lineHeight === "number" ? config.lineHeight : 1.9}
          search={search}
          sidebarCollapsed={sidebarCollapsed}
          todoOpen={todoOpen}
          tileOpen={state.openId !== null && tiles.openTiles.has(state.openId)}
          onToggleSidebar={() => {
            // Narrow: showing the list takes the pane from any side panel.
            if (narrow && (sidebarCollapsed || panels.panel !== null)) {
              panels.closeAll();
              panels.setSidebarCollapsed(false);
            } else panels.setSidebarCollapsed((c) => !c);
          }}
          onToggleTodo={panels.toggleTodo}
          onToggleTile={() => void tiles.toggleTile()}
          onTitle={(title) => session.editTitle(title)}
          onContent={(content) => session.editContent(content)}
          onLoaded={(value, html) => session.editorLoaded(value, html)}
          onDirty={() => session.markDirty()}
          onViewMode={(mode) => session.setViewMode(mode)}
          onDelete={async () => {
            if (state.openId && !state.openIsExternal) await session.deleteNote(state.openId);
          }}
          onBack={() => void session.goBack()}
          onFollowLink={(id) => void session.followLink(id)}
          onComposing={(c) => session.setComposing(c)}
          onEditorReady={(h) => {
            editorHandle.current = h;
            session.setSurface(h);
          }}
          onPickImages={() => imageInput.current?.click()}
          onInsertMenu={(button) => {
            insertAt.current = editorHandle.current?.caret() ?? null;
            const rect = button.getBoundingClientRect();
            setInsertMenu({ x: rect.left, y: rect.bottom + 6 });
          }}
          intake={intake}
          onPastePictures={(files) => void insertImages(files)}
          onAnnotate={(path) => state.openId && !state.openIsExternal && setAnnotating({ noteId: state.openId, path })}
          onMenuAction={(action, menu) => void onEditorMenuAction(action, menu)}
        />

        <SidePanelColumn
          panels={panels}
          compact={windowSize.compact}
          narrow={narrow}
          slots={slots}
          settings={settings}
          ui={ui}
          session={session}
          scrollTodoId={scrollTodoId}
          onTodoScrolled={() => setScrollTodoId(null)}
        />
      </div>

      {noteMenu && menuNote && (
        <NoteMenu
          menu={noteMenu}
          note={menuNote}
          categories={sortByStoredOrder(state.categories, ui.categoryOrder)}
          onAction={(action) => void noteActions.onNoteMenuAction(action)}
          onPage={(page) => menus.setNoteMenu((m) => (m ? { ...m, page } : m))}
          onMove={(category) => noteActions.moveTo(noteMenu.noteId, category)}
        />
      )}
      {categoryMenu && (
        <CategoryMenu
          menu={categoryMenu}
          onRename={() => {
            setRenaming(categoryMenu.name);
            closeMenus();
          }}
          onDelete={() => void categories.deleteCategory(categoryMenu.name)}
          onClose={closeMenus}
        />
      )}
      {todoSource && (
        <NoteToTodoDialog
          source={todoSource}
          onClose={() => setTodoSource(null)}
          onDone={() => ui.setSelection(null)}
          onScrollTodo={setScrollTodoId}
        />
      )}
      {insertMenu && (
        <InsertMenu
          at={insertMenu}
          onClose={() => setInsertMenu(null)}
          onImage={() => {
            setInsertMenu(null);
            imageInput.current?.click();
          }}
          onNote={() => {
            setInsertMenu(null);
            setInsertNoteOpen(true);
          }}
        />
      )}
      {insertNoteOpen && (
        <InsertNoteDialog
          notes={state.notes}
          currentTitle={state.title}
          onCancel={() => setInsertNoteOpen(false)}
          onConfirm={(id) => {
            setInsertNoteOpen(false);
            const target = session.listEntry(id);
            const label = `【${target ? noteDisplayTitle(target) : ""}】`;
            editorHandle.current?.insertHtml(buildNoteLinkHtml(id, label), insertAt.current);
            insertAt.current = null;
          }}
        />
      )}
      {annotating && (
        <ImageAnnotator
          noteId={annotating.noteId}
          imagePath={annotating.path}
          onClose={() => setAnnotating(null)}
          onSaved={(newPath) => session.replaceImagePath(annotating.noteId, annotating.path, newPath)}
        />
      )}
      <QuitBlockedDialog session={session} />
      <input
        ref={imageInput}
        type="file"
        accept="image/*,.heic,.heif"
        multiple
        hidden
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          e.target.value = "";
          void insertImages(files);
        }}
      />
    </div>
  );
}
