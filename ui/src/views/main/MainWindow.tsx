// The main window: title bar, sidebar with the note list, the editor column and one
// side panel at a time. It owns the start-up, the host events, the settings hand-off,
// the window-size memory and the window-wide keys; the note state lives in the
// editing session (noteSession.ts).

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  categoriesCreate,
  categoriesDelete,
  categoriesRename,
  configGet,
  configMigrateDataDir,
  configSave,
  getFileModifiedTime,
  imagesGetBaseDir,
  notesCreate,
  notesDelete,
  notesGet,
  notesImportMarkdown,
  notesList,
  notesMoveCategory,
  notesReorder,
  notesSetParent,
  notesSetPinned,
  notesUpdate,
  pickFolder,
  readExternalFile,
  saveExternalFile,
  updateInstallPrepareReport,
} from "../../api/commands";
import { listCategories, markCategoryRemoved, renameInCategoryOrder, sortByStoredOrder, unmarkCategoryRemoved, writeCategoryOrder } from "../../api/categories";
import { notesBackupOriginal, restoreTileWindows, takeStartupFile, toggleCalendarWindow, toggleTileWindow } from "../../api/mainWindow";
import { reconcileUiPrefs } from "../../api/prefsMirror";
import { startupUpdateCheck } from "../../api/updates";
import { clipboard, currentWindow, dialog, emit, listen, opener, toAssetUrl } from "../../bridge";
import { BackgroundLayer } from "../../components/BackgroundLayer";
import {
  ImageAnnotator,
  insertPictures,
  markdownImagesText,
  pictureFiles,
  storeImages,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../../components/editor";
import { CategoryMenu, type CategoryMenuState } from "../../components/main/CategoryMenu";
import { EditorColumn } from "../../components/main/EditorColumn";
import type { EditorMenuAction, EditorMenuState } from "../../components/main/EditorMenu";
import { useInNoteSearch } from "../../components/main/InNoteSearch";
import { InsertNoteDialog } from "../../components/main/InsertNoteDialog";
import type { DropTarget } from "../../components/main/NoteList";
import { NoteMenu, type NoteMenuAction, type NoteMenuState } from "../../components/main/NoteMenu";
import { NoteToTodoDialog, type TodoSource } from "../../components/main/NoteToTodoDialog";
import { Sidebar } from "../../components/main/Sidebar";
import { TitleBar } from "../../components/main/TitleBar";
import { useFadingMenu } from "../../hooks/useFadingMenu";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";
import { CONFIG_CHANGED_EVENT, type AppConfig } from "../../lib/appConfig";
import { buildSyncGuideHtml, htmlToMarkdown, normalizeImageSources, plainTextToHtml, selectionToPlainText, todoTextFromSelection } from "../../lib/contentConversions";
import { formatError } from "../../lib/errors";
import { exportRecord } from "../../lib/noteExport";
import { filterNotes, noteDisplayTitle } from "../../lib/noteFilter";
import { groupNotesByCategory, dropOrder } from "../../lib/noteTree";
import type { NoteSortMode } from "../../lib/noteSort";
import type { NoteMetadata } from "../../lib/noteTypes";
import { setSoundSwitches } from "../../lib/sounds";
import { readJson, readString, STORAGE_KEYS, writeJson, writeString } from "../../lib/storage";
import { buildNoteLinkHtml } from "../../lib/noteDialect";
import { showToast } from "../../lib/toast";
import { setUrlLinkExpanded } from "../../lib/urlLinks";
import { APP_VERSION } from "../../lib/version";
import { parseStoredSize, sizeToRestore, sizeToStore } from "../../lib/windowSize";
import { NoteSession, type SessionCommands } from "./noteSession";
import { chooseSidePanel, normalizeSettingsForSave, type SidePanel } from "./panels";
import { useNoteListUi } from "./useNoteListUi";


const RecyclePanel = lazy(() => import("../../components/main/RecyclePanel").then((m) => ({ default: m.RecyclePanel })));

const TODO_WIDTH_MIN = 260;
const TODO_WIDTH_MAX = 760;
const clampTodoWidth = (n: number) => Math.min(TODO_WIDTH_MAX, Math.max(TODO_WIDTH_MIN, n));

function readTodoWidth(): number {
  const n = Number.parseInt(readString(STORAGE_KEYS.todoPanelWidth) ?? "", 10);
  return Number.isNaN(n) ? 360 : clampTodoWidth(n);
}

const GUIDE_TITLE = "云端同步说明";
let guideStarted = false;

/** The first-run guide note, once per installation. */
async function ensureGuideNote(): Promise<void> {
  if (readString(STORAGE_KEYS.onboardNote) || guideStarted) return;
  guideStarted = true;
  try {
    const notes = await notesList();
    const existing = notes.find((n) => n.title === GUIDE_TITLE);
    if (existing) {
      writeString(STORAGE_KEYS.onboardNote, "1");
      if (!readString(STORAGE_KEYS.syncGuideFixed)) {
        try {
          await notesUpdate(existing.id, { title: GUIDE_TITLE, content: buildSyncGuideHtml(), category: existing.category || "" });
          writeString(STORAGE_KEYS.syncGuideFixed, "1");
        } catch {
          // rewritten on a later start
        }
      }
      return;
    }
    await notesCreate({ title: GUIDE_TITLE, content: buildSyncGuideHtml(), category: "" });
    writeString(STORAGE_KEYS.onboardNote, "1");
    writeString(STORAGE_KEYS.syncGuideFixed, "1");
  } catch {
    guideStarted = false;
  }
}

export interface MainWindowSlots {
  /** The todo panel, given the id it should scroll to. */
  todoPanel?: (props: { scrollToId: string | null; onScrolled(): void }) => ReactNode;
  settingsPanel?: (props: {
    config: AppConfig;
    onChange(config: AppConfig): void;
    onMigrateDataDir(): void;
    onOpenAbout(): void;
    onOpenRecycle(): void;
    onClose(): void;
    onBack(): void;
    noteSortMode: NoteSortMode;
    noteSortReversed: boolean;
    onNoteSortMode(mode: NoteSortMode): void;
    onNoteSortReversed(reversed: boolean): void;
  }) => ReactNode;
  accountPanel?: (props: { onClose(): void; onOpenSettings(): void }) => ReactNode;
  aboutPanel?: (props: { onClose(): void }) => ReactNode;
  syncButton?: () => ReactNode;
  /** Called after every successful save (the sync after a save). */
  onSaved?: () => void;
  /** Window-wide parts without a place of their own (the reminder scheduler, the sync wiring). */
  background?: () => ReactNode;
}

export function MainWindow({ slots = {} }: { slots?: MainWindowSlots }) {
  const { t } = useTranslation();
  const [config, setConfig] = useState<AppConfig | null>(null);
  const configRef = useRef<AppConfig | null>(null);
  configRef.current = config;
  const dataDirRef = useRef<string | undefined>(undefined);
  const labelRef = useRef("main");
  const slotsRef = useRef(slots);
  slotsRef.current = slots;
  const editorHandle = useRef<RichTextEditorHandle | null>(null);

  const session = useMemo(() => {
    const commands: SessionCommands = {
      notesList,
      notesGet,
      notesCreate,
      notesUpdate,
      notesDelete,
      notesImportMarkdown,
      notesBackupOriginal,
      listCategories,
      readExternalFile,
      saveExternalFile,
      getFileModifiedTime,
      imagesGetBaseDir,
    };
    return new NoteSession({
      commands,
      showError: (error) => showToast(formatError(error), "error"),
      assetUrl: toAssetUrl,
      confirm: (message) => window.confirm(message),
      onSaved: () => slotsRef.current.onSaved?.(),
      pageHidden: () => document.hidden,
    });
  }, []);
  useEffect(() => () => session.dispose(), [session]);
  const state = useSyncExternalStore(session.subscribe, session.getState);
  const ui = useNoteListUi();
  const search = useInNoteSearch(
    useCallback(() => editorHandle.current?.element() ?? null, []),
    state.openId,
  );

  // ----- panels -----
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [recycleOpen, setRecycleOpen] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);
  const [todoOpen, setTodoOpen] = useState(true);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(280);
  const [todoWidth, setTodoWidthState] = useState(readTodoWidth);
  const [compact, setCompact] = useState(() => window.matchMedia?.("(max-width: 1079px)").matches ?? false);
  const [maximized, setMaximized] = useState(false);
  const [openTiles, setOpenTiles] = useState<ReadonlySet<string>>(new Set());
  const [noteMenu, setNoteMenu, closeNoteMenu] = useFadingMenu<NoteMenuState>();
  const [categoryMenu, setCategoryMenu, closeCategoryMenu] = useFadingMenu<CategoryMenuState>();
  const [renaming, setRenaming] = useState<string | null>(null);
  const [todoSource, setTodoSource] = useState<TodoSource | null>(null);
  const [scrollTodoId, setScrollTodoId] = useState<string | null>(null);
  const [insertMenu, setInsertMenu] = useState<{ x: number; y: number } | null>(null);
  const [insertNoteOpen, setInsertNoteOpen] = useState(false);
  const [annotating, setAnnotating] = useState<string | null>(null);
  const imageInput = useRef<HTMLInputElement>(null);

  const setTodoWidth = (n: number) => {
    const w = clampTodoWidth(Math.round(n));
    setTodoWidthState(w);
    writeString(STORAGE_KEYS.todoPanelWidth, String(w));
  };

  const panel = chooseSidePanel({
    about: aboutOpen,
    recycle: recycleOpen,
    settings: settingsOpen,
    settingsLoaded: config !== null,
    account: accountOpen,
    todo: todoOpen,
  });
  const [shownPanel, setShownPanel] = useState<SidePanel>(panel);
  const [panelEntered, setPanelEntered] = useState(true);
  useEffect(() => {
    if (panel === shownPanel) return;
    if (panel === null) {
      setPanelEntered(false);
      const timer = setTimeout(() => setShownPanel(null), 320);
      return () => clearTimeout(timer);
    }
    setShownPanel(panel);
    setPanelEntered(false);
    const raf = requestAnimationFrame(() => setPanelEntered(true));
    return () => cancelAnimationFrame(raf);
  }, [panel, shownPanel]);

  const toggleSettings = useCallback(async () => {
    if (settingsOpen) {
      setSettingsOpen(false);
      return;
    }
    setAboutOpen(false);
    setRecycleOpen(false);
    if (!configRef.current) {
      try {
        const loaded = await configGet();
        setConfig(loaded);
        dataDirRef.current = loaded.dataDir;
      } catch (error) {
        showToast(formatError(error), "error");
      }
    }
    setSettingsOpen(true);
  }, [settingsOpen]);

  const openAbout = useCallback(() => {
    setSettingsOpen(false);
    setAboutOpen(true);
  }, []);

  // ----- settings hand-off -----
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onSettingsChange = useCallback(
    (next: AppConfig) => {
      setConfig(next);
      void emit(CONFIG_CHANGED_EVENT, next).catch(() => undefined);
      if (saveTimer.current !== null) clearTimeout(saveTimer.current);
      saveTimer.current = setTimeout(async () => {
        saveTimer.current = null;
        const before = dataDirRef.current;
        try {
          const saved = await configSave(normalizeSettingsForSave(next));
          setConfig(saved);
          dataDirRef.current = saved.dataDir;
          if (saved.dataDir !== before) {
            const list = await session.reload();
            if (list.length > 0) await session.openNote(list[0].id);
            else session.clear();
          }
        } catch (error) {
          showToast(formatError(error), "error");
        }
      }, 300);
    },
    [session],
  );

  const onMigrateDataDir = useCallback(async () => {
    if (!configRef.current) return;
    try {
      const dir = await pickFolder();
      if (!dir) return;
      if (!window.confirm(t("settings.dataDir.confirmSubdir", { dir, defaultValue: "数据将存放在「{{dir}}」下的 zindle 子文件夹中，是否继续？" }))) return;
      const saved = await configMigrateDataDir(dir);
      setConfig(saved);
      dataDirRef.current = saved.dataDir;
      const list = await session.reload();
      if (list.length > 0) await session.openNote(list[0].id);
      else session.clear();
    } catch (error) {
      showToast(formatError(error), "error");
    }
  }, [session, t]);

  useEffect(() => {
    session.setSettings(config ? { noteAutoSave: config.noteAutoSave, externalFileAutoSave: config.externalFileAutoSave } : null);
    if (config) setSoundSwitches(config);
  }, [config, session]);

  // ----- start-up -----
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void (async () => {
      try {
        labelRef.current = (await currentWindow.label()) || "main";
      } catch {
        labelRef.current = "main";
      }
      const title = `${t("app.name", { defaultValue: "青禾笔记" })} v${APP_VERSION}`;
      document.title = title;
      void currentWindow.setTitle(title).catch(() => undefined);
      await restoreWindowSize();
      try {
        setMaximized(await currentWindow.isMaximized());
      } catch {
        // the button shows "maximize"
      }
      void session.loadImageBaseDir();
      session.setLoading(true);
      try {
        const [loaded, notes] = await Promise.all([configGet(), session.reload()]);
        setConfig(loaded);
        dataDirRef.current = loaded.dataDir;
        ui.collapseCategories(session.getState().categories);
        if (notes.length > 0) await session.openNote(notes[0].id);
        const startupFile = await takeStartupFile();
        if (startupFile) await session.openPath(startupFile);
      } catch (error) {
        showToast(formatError(error), "error");
      } finally {
        session.setLoading(false);
      }
      void restoreTileWindows().catch(() => undefined);
      startupUpdateCheck(true);
      await ensureGuideNote();
    })();
    // Runs once when the window mounts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ----- host events -----
  useEffect(() => {
    const unlisteners = [
      listen("notes-changed", () => void session.onNotesChanged()),
      listen("sync://finished", () => {
        session.reload().catch(() => console.error("同步完成后刷新笔记列表失败"));
        session.onSyncFinished().catch(() => console.error("同步后刷新当前笔记失败"));
        void reconcileUiPrefs()
          .catch(() => false)
          .then(() => ui.reloadCategoryOrder());
      }),
      listen<string>("open-note", (id) => void session.openFromEvent(id)),
      listen<string>("open-external-file", (path) => void session.openPath(path)),
      listen("open-about-panel", () => openAbout()),
      listen<string>("shortcut-register-failed", (message) => showToast(String(message), "warning")),
      listen<string>("tile-window-closed", (id) =>
        setOpenTiles((set) => {
          if (!set.has(id)) return set;
          const next = new Set(set);
          next.delete(id);
          return next;
        }),
      ),
      listen<{ requestId: string }>("update://prepare-install", async (payload) => {
        const requestId = payload?.requestId;
        let result: { status: "ready" | "failed"; message?: string };
        try {
          result = await session.prepareInstall();
          if (result.status === "failed" && !result.message) {
            result.message = t("settings.update.error.installSaveFailed", {
              defaultValue: "安装前自动保存失败，请先处理当前笔记后重试",
            });
          }
        } catch (error) {
          result = { status: "failed", message: error instanceof Error ? error.message : "安装前自动保存失败，请先处理当前笔记后重试" };
        }
        await updateInstallPrepareReport(requestId, labelRef.current, result.status, result.message).catch(() => undefined);
      }),
    ].map((p) => p.catch(() => undefined));
    const onFocus = () => void session.reload().catch(() => undefined);
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      for (const p of unlisteners) void p.then((stop) => stop?.());
    };
  }, [session, ui.reloadCategoryOrder, openAbout, t]);

  // ----- window size memory, compact flag -----
  useEffect(() => {
    const query = window.matchMedia?.("(max-width: 1079px)");
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onResize = () => {
      if (query) setCompact(query.matches);
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(async () => {
        try {
          const isMax = await currentWindow.isMaximized();
          setMaximized(isMax);
          let current: { width: number; height: number } | null = null;
          if (!isMax) {
            const [size, scale] = await Promise.all([currentWindow.innerSize(), currentWindow.scaleFactor()]);
            current = { width: size.width / scale, height: size.height / scale };
          }
          writeJson(STORAGE_KEYS.mainWindowSize, sizeToStore(parseStoredSize(readJson(STORAGE_KEYS.mainWindowSize)), isMax, current));
        } catch {
          // the size memory is best effort
        }
      }, 400);
    };
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  // ----- keys and outside clicks -----
  const closeMenus = useCallback(() => {
    closeNoteMenu();
    closeCategoryMenu();
  }, [closeNoteMenu, closeCategoryMenu]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && (e.key === "s" || e.key === "S")) {
        e.preventDefault();
        void session.save(true);
      } else if (e.key === "Escape") closeMenus();
    };
    const onDown = (e: globalThis.MouseEvent) => {
      const target = e.target as Element | null;
      if (target?.closest?.("[data-note-menu], [data-category-menu]")) return;
      if (
        ui.selection !== null &&
        target?.closest?.("[data-note-id], [data-todo-card], [data-select-all], [data-note-selection-exit], [data-selection-back]")
      ) {
        return;
      }
      closeMenus();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
    };
  }, [session, closeMenus, ui.selection]);

  // The list search carries over into the note that opens.
  useEffect(() => {
    if (state.openSerial === 0) return;
    search.carryOver(ui.query);
    // Only a new open triggers the carry-over.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.openSerial]);

  // ----- list -----
  const matching = useMemo(() => filterNotes(state.notes, ui.query), [state.notes, ui.query]);
  const groups = useMemo(
    () => groupNotesByCategory(matching, state.categories, ui.sortMode, ui.sortReversed, ui.categoryOrder),
    [matching, state.categories, ui.sortMode, ui.sortReversed, ui.categoryOrder],
  );
  const groupsRef = useRef(groups);
  groupsRef.current = groups;

  const commitDrop = useCallback(
    async (id: string, target: DropTarget) => {
      closeMenus();
      const note = session.listEntry(id);
      if (!note) return;
      const rows = groupsRef.current.find((g) => g.category === target.category)?.entries.map((e) => e.note.id) ?? [];
      const ids = dropOrder(rows, id, target.anchor, target.after);
      try {
        if ((note.category || "") !== target.category) await notesMoveCategory(id, target.category);
        await notesReorder(ids);
        await session.reload();
        if (ui.sortMode !== "manual") ui.setSortMode("manual");
      } catch (error) {
        showToast(formatError(error), "error");
      }
    },
    [session, closeMenus, ui],
  );

  const reorderCategories = useCallback(
    (dragged: string, target: { id: string; after: boolean }) => {
      const names = groupsRef.current.filter((g) => g.category !== "").map((g) => g.category);
      if (!names.includes(dragged) || !names.includes(target.id)) return;
      const without = names.filter((n) => n !== dragged);
      const at = without.indexOf(target.id) + (target.after ? 1 : 0);
      without.splice(at, 0, dragged);
      void writeCategoryOrder(without);
      ui.setCategoryOrder(without);
    },
    [ui],
  );

  const createCategory = useCallback(
    async (name: string) => {
      try {
        await categoriesCreate(name);
        await unmarkCategoryRemoved(name).catch(() => undefined);
        ui.reloadCategoryOrder();
        await session.reload().catch(() => undefined);
        return true;
      } catch (error) {
        showToast(formatError(error), "error");
        return false;
      }
    },
    [session, ui],
  );

  const renameCategory = useCallback(
    async (oldName: string, newName: string) => {
      const name = newName.trim();
      if (!name || name === oldName) {
        setRenaming(null);
        return true;
      }
      try {
        await categoriesRename(oldName, name);
        await renameInCategoryOrder(oldName, name).catch(() => undefined);
        ui.reloadCategoryOrder();
        ui.forgetCollapsedCategory(name);
        await session.reload();
        setRenaming(null);
        return true;
      } catch (error) {
        showToast(formatError(error), "error");
        return false;
      }
    },
    [session, ui],
  );

  const deleteCategory = useCallback(
    async (name: string) => {
      closeMenus();
      try {
        await categoriesDelete(name);
        await markCategoryRemoved(name).catch(() => undefined);
        ui.reloadCategoryOrder();
        await session.reload();
      } catch (error) {
        showToast(formatError(error), "error");
      }
    },
    [session, closeMenus, ui],
  );

  // ----- note menu actions -----
  const targetsOf = (clicked: string) =>
    ui.selection && ui.selection.length > 1 ? [...ui.selection] : [clicked];

  const onNoteMenuAction = async (action: NoteMenuAction) => {
    const menu = noteMenu;
    if (!menu) return;
    const clicked = session.listEntry(menu.noteId);
    closeMenus();
    if (!clicked) return;
    const targets = targetsOf(clicked.id);
    const endSelection = () => ui.selection !== null && ui.setSelection(null);
    switch (action) {
      case "pin": {
        endSelection();
        const pinned = !clicked.pinned;
        session.patchNotes((notes) => notes.map((n) => (targets.includes(n.id) ? { ...n, pinned } : n)));
        for (const id of targets) {
          try {
            await notesSetPinned(id, pinned);
          } catch (error) {
            session.patchNotes((notes) => notes.map((n) => (n.id === id ? { ...n, pinned: !pinned } : n)));
            showToast(formatError(error), "error");
          }
        }
        break;
      }
      case "toggleAllPreview":
        endSelection();
        ui.togglePreviews();
        break;
      case "addChild": {
        endSelection();
        if (!(await session.save(false))) return;
        try {
          const child = await notesCreate({ title: "", content: "", category: clicked.category || "", format: "html" });
          await notesSetParent(child.id, clicked.id);
          const entry = { ...child, parentId: clicked.id };
          session.putNote(entry);
          ui.setAnimateChildId(child.id);
          ui.expandParent(clicked.id);
          await session.openNote(child.id);
        } catch (error) {
          showToast(formatError(error), "error");
        }
        break;
      }
      case "toTodo":
        setTodoSource({
          kind: "notes",
          ids: targets,
          clickedId: clicked.id,
          title: noteDisplayTitle(clicked, t("common.untitledNote", { defaultValue: "无标题笔记" })),
        });
        break;
      case "convertFormat":
        endSelection();
        await convertFormat(clicked);
        break;
      case "export":
        endSelection();
        await exportNoteById(clicked.id);
        break;
      case "delete":
        endSelection();
        for (const id of targets) await session.deleteNote(id);
        break;
      case "move":
        break;
    }
  };

  const convertFormat = async (note: NoteMetadata) => {
    const toMarkdown = note.format !== "markdown";
    const question = toMarkdown
      ? t("noteMenu.toMarkdownConfirm", {
          defaultValue: "转成 Markdown 后，字体颜色、字号、图片宽度这类富文本格式会丢失（标题、加粗、列表、链接、表格这些会保留）。确定要转吗？",
        })
      : t("noteMenu.toRichTextConfirm", {
          defaultValue: "转回富文本会把 Markdown 原文渲染成 HTML，之后这篇就不再是纯 .md 文件了。确定要转吗？",
        });
    if (!window.confirm(question)) return;
    if (!(await session.save(false))) return;
    try {
      const full = await notesGet(note.id);
      const content = toMarkdown ? htmlToMarkdown(normalizeImageSources(full.content)) : plainTextToHtml(full.content);
      const saved = await notesUpdate(note.id, {
        title: full.title,
        content,
        category: full.category || "",
        format: toMarkdown ? "markdown" : "html",
      });
      session.putNote(saved);
      if (session.getState().openId === note.id) await session.openNote(note.id);
      showToast(
        toMarkdown
          ? t("main.editor.convertedToMarkdown", { defaultValue: "已转成 Markdown" })
          : t("main.editor.convertedToRichText", { defaultValue: "已转成富文本" }),
      );
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  const exportNoteById = async (id: string) => {
    let note;
    try {
      note = await notesGet(id);
    } catch (error) {
      showToast(formatError(error), "error");
      return;
    }
    const record = exportRecord(note, t("common.untitledNote", { defaultValue: "无标题笔记" }));
    const isMd = record.fileName.endsWith(".md");
    let path: string | null;
    try {
      path = await dialog.save({
        defaultPath: record.fileName,
        filters: [{ name: isMd ? "Markdown 文件" : "文本文件", extensions: [isMd ? "md" : "txt"] }],
      });
    } catch (error) {
      showToast(error instanceof Error && error.message ? error.message : formatError(error) || "打不开保存对话框", "error");
      return;
    }
    if (!path) return;
    try {
      await saveExternalFile(path, record.text);
      showToast(`已导出：${path}`, "info", { center: true, duration: 3000 });
    } catch (error) {
      showToast(formatError(error) || "写入失败", "error");
    }
  };

  // ----- tile button -----
  const toggleTile = async () => {
    const id = state.openId;
    if (id === null || state.openIsExternal) return;
    if (!openTiles.has(id) && !(await session.save(false))) return;
    try {
      const open = await toggleTileWindow(id, null);
      setOpenTiles((set) => {
        const next = new Set(set);
        if (open) next.add(id);
        else next.delete(id);
        return next;
      });
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  // ----- new note menu -----
  const onNewNote = async (kind: "html" | "markdown" | "import") => {
    if (kind !== "import") {
      await session.createNote(kind);
      return;
    }
    try {
      const picked = await dialog.open({
        multiple: false,
        directory: false,
        filters: [{ name: "笔记文件", extensions: ["md", "markdown", "txt"] }],
      });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      await session.importPaths([path]);
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  // ----- pictures -----
  const intake: RichTextIntakeHost = {
    editor: () => editorHandle.current,
    ensureNoteId: async () => {
      const s = session.getState();
      if (s.openIsExternal) return null;
      return s.openId ?? (await session.createFromCurrent());
    },
    baseDir: () => session.getState().imageBaseDir,
    onInserted: () => session.markDirty(),
  };

  /** Pictures from the file picker: into the rich text at the caret, or as img tags into the Markdown source. */
  const insertImages = async (files: File[]) => {
    const pictures = pictureFiles(files);
    if (pictures.length === 0 || session.getState().openIsExternal) return;
    if (session.getState().format !== "markdown") {
      await insertPictures(pictures, intake);
      return;
    }
    const noteId = session.getState().openId;
    if (noteId === null) return;
    try {
      const images = await storeImages(pictures, noteId, session.getState().imageBaseDir);
      if (images.length === 0) return;
      const s = session.getState();
      const text = markdownImagesText(images);
      const area = document.querySelector<HTMLTextAreaElement>("[data-editor-area] textarea");
      if (area) {
        const start = area.selectionStart ?? area.value.length;
        const end = area.selectionEnd ?? start;
        const next = area.value.slice(0, start) + text + area.value.slice(end);
        session.editContent(next);
        requestAnimationFrame(() => area.setSelectionRange(start + text.length, start + text.length));
      } else {
        session.editContent(s.display ? `${s.display}\n\n${text}` : text);
      }
      session.markDirty();
    } catch (error) {
      showToast(formatError(error), "error");
    }
  };

  const onEditorMenuAction = async (action: EditorMenuAction, menu: EditorMenuState) => {
    const handle = editorHandle.current;
    switch (action) {
      case "openUrl": {
        const url = menu.link?.getAttribute("data-zindle-url") ?? menu.link?.getAttribute("href");
        if (url) void opener.openUrl(url).catch((e) => showToast(formatError(e), "error"));
        break;
      }
      case "toggleUrl":
      case "deleteUrl": {
        if (!menu.link) break;
        if (action === "deleteUrl") menu.link.remove();
        else {
          setUrlLinkExpanded(menu.link, !menu.linkExpanded, t("main.editor.urlLabel", { defaultValue: "【网址】" }));
        }
        handle?.emitNow();
        break;
      }
      case "copyUrl": {
        const url = menu.link?.getAttribute("data-zindle-url") ?? menu.link?.getAttribute("href") ?? "";
        void clipboard.writeText(url).catch(() => undefined);
        break;
      }
      case "cut":
      case "selectAll":
        if (handle) handle.execCommand(action);
        else document.execCommand(action);
        break;
      case "copy": {
        if (menu.image) {
          await copyImageAsPng(menu.image);
          break;
        }
        if (handle) handle.execCommand("copy");
        else document.execCommand("copy");
        const selection = window.getSelection();
        if (selection && selection.rangeCount > 0 && !selection.isCollapsed) {
          const text = selectionToPlainText(selection.getRangeAt(0)) ?? selection.toString();
          void clipboard.writeText(text).catch(() => undefined);
        }
        break;
      }
      case "paste":
        await pasteFromClipboard();
        break;
      case "toTodo": {
        const raw = handle?.getSelectionTextForMenu().text ?? window.getSelection()?.toString() ?? "";
        const text = todoTextFromSelection(raw);
        if (!text) showToast(t("noteMenu.toTodoNoSelection", { defaultValue: "请先选中要转换的文字" }));
        else setTodoSource({ kind: "text", text });
        break;
      }
    }
  };

  const pasteFromClipboard = async () => {
    try {
      const items = await navigator.clipboard?.read?.();
      for (const item of items ?? []) {
        const type = item.types.find((ty) => ty.startsWith("image/"));
        if (!type) continue;
        const blob = await item.getType(type);
        const file = new File([blob], `pasted.${type.split("/")[1] || "png"}`, { type });
        if (session.getState().format === "markdown") await insertImages([file]);
        else await insertPictures([file], intake);
        return;
      }
    } catch {
      // no image on the clipboard, or no access to it
    }
    try {
      const text = await clipboard.readText();
      if (!text) {
        showToast(t("main.editor.pasteEmpty", { defaultValue: "剪贴板里没有可粘贴的文字" }));
        return;
      }
      editorHandle.current?.insertText(text);
    } catch {
      showToast(
        t("main.editor.pasteImageHint", { defaultValue: "剪贴板里像是图片：按 Ctrl+V 直接粘贴，或用「插入图片」选文件" }),
      );
    }
  };

  // ----- layout -----
  const openEntry = state.openId ? session.listEntry(state.openId) : undefined;
  const menuNote = noteMenu ? session.listEntry(noteMenu.noteId) : undefined;
  const sidebarDrag = useRef(false);
  const todoDrag = useRef(false);
  useEffect(() => {
    const move = (e: globalThis.MouseEvent) => {
      if (sidebarDrag.current) setSidebarWidth(Math.min(500, Math.max(180, e.clientX)));
      if (todoDrag.current) setTodoWidth(window.innerWidth - e.clientX);
    };
    const up = () => {
      if (!sidebarDrag.current && !todoDrag.current) return;
      sidebarDrag.current = false;
      todoDrag.current = false;
      document.body.style.removeProperty("user-select");
      document.body.style.removeProperty("cursor");
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, []);
  const startResize = (which: "sidebar" | "todo") => (e: MouseEvent) => {
    e.preventDefault();
    if (which === "sidebar") sidebarDrag.current = true;
    else todoDrag.current = true;
    document.body.style.userSelect = "none";
    document.body.style.cursor = "col-resize";
  };

  const panelWidth = shownPanel === null || panel === null ? 0 : shownPanel === "todo" ? todoWidth : 360;

  const renderPanel = (which: SidePanel) => {
    switch (which) {
      case "todo":
        return slots.todoPanel?.({ scrollToId: scrollTodoId, onScrolled: () => setScrollTodoId(null) }) ?? null;
      case "recycle":
        return (
          <Suspense fallback={null}>
            <RecyclePanel onClose={() => setRecycleOpen(false)} onRestored={() => void session.reload().catch(() => undefined)} />
          </Suspense>
        );
      case "settings":
        return config
          ? (slots.settingsPanel?.({
              config,
              noteSortMode: ui.sortMode,
              noteSortReversed: ui.sortReversed,
              onNoteSortMode: ui.setSortMode,
              onNoteSortReversed: ui.setSortReversed,
              onChange: onSettingsChange,
              onMigrateDataDir: () => void onMigrateDataDir(),
              onOpenAbout: openAbout,
              onOpenRecycle: () => {
                setSettingsOpen(false);
                setAboutOpen(false);
                setRecycleOpen(true);
              },
              onClose: () => setSettingsOpen(false),
              onBack: () => {
                setSettingsOpen(false);
                setAccountOpen(true);
              },
            }) ?? null)
          : null;
      case "account":
        return (
          slots.accountPanel?.({
            onClose: () => setAccountOpen(false),
            onOpenSettings: () => {
              void toggleSettings();
              const since = Date.now();
              const check = () => {
                if (document.querySelector("[data-settings-panel]") || Date.now() - since > 800) setAccountOpen(false);
                else requestAnimationFrame(check);
              };
              requestAnimationFrame(check);
            },
          }) ?? null
        );
      case "about":
        return slots.aboutPanel?.({ onClose: () => setAboutOpen(false) }) ?? null;
      default:
        return null;
    }
  };

  return (
    <div className="relative flex h-full w-full flex-col overflow-hidden rounded-[var(--app-surface-radius)] bg-paper text-ink" data-view="main">
      <BackgroundLayer config={config} />
      {slots.background?.()}
      <TitleBar
        selectionCount={ui.selection !== null ? ui.selection.length : null}
        maximized={maximized}
        syncButton={slots.syncButton?.()}
        onCalendar={() => void toggleCalendarWindow(null).catch((e) => showToast(formatError(e), "error"))}
        onAccount={() => {
          if (accountOpen && !settingsOpen) setAccountOpen(false);
          else {
            setSettingsOpen(false);
            setAccountOpen(true);
          }
        }}
        onMinimize={() => void currentWindow.minimize().catch(() => undefined)}
        onToggleMaximize={() =>
          void currentWindow
            .toggleMaximize()
            .then(() => currentWindow.isMaximized())
            .then(setMaximized)
            .catch(() => undefined)
        }
        onClose={() => void currentWindow.close().catch(() => undefined)}
        onStartDrag={() => void currentWindow.startDragging().catch(() => undefined)}
      />
      <div className="relative z-10 flex min-h-0 flex-1">
        <aside
          className="relative shrink-0 overflow-hidden bg-list-bg/80 transition-[width] duration-[600ms]"
          style={{ width: sidebarCollapsed ? 0 : sidebarWidth }}
        >
          <div className="h-full" style={{ width: sidebarWidth }}>
            <Sidebar
              ui={ui}
              groups={groups}
              matching={matching}
              externalFiles={state.externalFiles}
              openId={state.openId}
              loading={state.loading}
              menuNoteId={noteMenu && !noteMenu.closing ? noteMenu.noteId : null}
              renaming={renaming}
              onNewNote={(kind) => void onNewNote(kind)}
              onSelectNote={(id) => void session.select(id)}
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
              onNoteMenu={(e, id) => {
                setCategoryMenu(null);
                setNoteMenu({ x: e.clientX, y: e.clientY, noteId: id, page: "main", closing: false });
              }}
              onCategoryMenu={(e, name) => {
                setNoteMenu(null);
                setCategoryMenu({ x: e.clientX, y: e.clientY, name, closing: false });
              }}
              onCreateCategory={createCategory}
              onRenameCommit={renameCategory}
              onRenameCancel={() => setRenaming(null)}
              onDropNote={(id, target) => void commitDrop(id, target)}
              onReorderCategories={reorderCategories}
              onCloseSearch={() => {
                ui.setQuery("");
                ui.setSearchOpen(false);
                search.close();
              }}
            />
          </div>
          {!sidebarCollapsed && (
            <div
              className="absolute top-0 right-0 bottom-0 w-1.5 cursor-col-resize"
              title={t("main.sidebar.resizeHint", { defaultValue: "拖动调节笔记区宽度" })}
              onMouseDown={startResize("sidebar")}
            />
          )}
        </aside>

        <EditorColumn
          state={state}
          updatedAt={openEntry?.updatedAt}
          fontSize={typeof config?.fontSize === "number" ? config.fontSize : 14}
          lineHeight={typeof config?.lineHeight === "number" ? config.lineHeight : 1.9}
          search={search}
          sidebarCollapsed={sidebarCollapsed}
          todoOpen={todoOpen}
          tileOpen={state.openId !== null && openTiles.has(state.openId)}
          onToggleSidebar={() => setSidebarCollapsed((c) => !c)}
          onToggleTodo={() => {
            if (todoOpen) setTodoOpen(false);
            else {
              setTodoOpen(true);
              setSettingsOpen(false);
              setAboutOpen(false);
              setRecycleOpen(false);
            }
          }}
          onToggleTile={() => void toggleTile()}
          onTitle={(title) => session.editTitle(title)}
          onContent={(content) => session.editContent(content)}
          onDirty={() => session.markDirty()}
          onViewMode={(mode) => session.setViewMode(mode)}
          onDelete={() => state.openId && !state.openIsExternal && void session.deleteNote(state.openId)}
          onBack={() => void session.goBack()}
          onFollowLink={(id) => void session.followLink(id)}
          onComposing={(c) => session.setComposing(c)}
          onEditorReady={(h) => {
            editorHandle.current = h;
            session.setSurface(h);
          }}
          onPickImages={() => imageInput.current?.click()}
          onInsertMenu={(button) => {
            const rect = button.getBoundingClientRect();
            setInsertMenu({ x: rect.left, y: rect.bottom + 6 });
          }}
          intake={intake}
          onAnnotate={(path) => state.openId && !state.openIsExternal && setAnnotating(path)}
          onMenuAction={(action, menu) => void onEditorMenuAction(action, menu)}
        />

        <div
          className={`z-20 shrink-0 overflow-hidden transition-[width] duration-[600ms] ${panelWidth > 0 ? "border-l border-paper-deep" : ""} ${
            compact ? "absolute top-0 right-0 bottom-0 bg-paper shadow-xl" : "relative"
          }`}
          style={{ width: panelWidth }}
          data-side-panel={shownPanel ?? ""}
        >
          {shownPanel === "todo" && panel === "todo" && (
            <div
              className="absolute top-0 bottom-0 left-0 z-10 w-1.5 cursor-col-resize"
              title={t("main.todo.resizeHint", { defaultValue: "拖动调节待办区宽度" })}
              onMouseDown={startResize("todo")}
            />
          )}
          <div
            className="h-full transition-[opacity,transform] duration-300"
            style={{
              width: shownPanel === "todo" ? todoWidth : 360,
              opacity: panelEntered && panel !== null ? 1 : 0,
              transform: panelEntered && panel !== null ? "translateX(0)" : "translateX(16px)",
            }}
          >
            {renderPanel(shownPanel)}
          </div>
        </div>
        {compact && settingsOpen && panel === "settings" && (
          <div className="absolute inset-0 z-10" onClick={() => setSettingsOpen(false)} />
        )}
      </div>

      {noteMenu && menuNote && (
        <NoteMenu
          menu={noteMenu}
          note={menuNote}
          categories={sortByStoredOrder(state.categories, ui.categoryOrder)}
          onAction={(action) => void onNoteMenuAction(action)}
          onPage={(page) => setNoteMenu((m) => (m ? { ...m, page } : m))}
          onMove={(category) => {
            const targets = targetsOf(noteMenu.noteId);
            closeMenus();
            if (ui.selection !== null) ui.setSelection(null);
            void (async () => {
              for (const id of targets) await commitDrop(id, { category, anchor: null, after: true });
            })();
          }}
        />
      )}
      {categoryMenu && (
        <CategoryMenu
          menu={categoryMenu}
          onRename={() => {
            setRenaming(categoryMenu.name);
            closeMenus();
          }}
          onDelete={() => void deleteCategory(categoryMenu.name)}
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
            editorHandle.current?.insertHtml(buildNoteLinkHtml(id, label));
          }}
        />
      )}
      {annotating && state.openId && (
        <ImageAnnotator
          noteId={state.openId}
          imagePath={annotating}
          onClose={() => setAnnotating(null)}
          onSaved={(newPath) => {
            const oldPath = annotating;
            setAnnotating(null);
            session.replaceImagePath(oldPath, newPath);
          }}
        />
      )}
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

  async function restoreWindowSize() {
    try {
      const size = sizeToRestore(parseStoredSize(readJson(STORAGE_KEYS.mainWindowSize)), window.screen);
      if (!size) return;
      const scale = await currentWindow.scaleFactor();
      await currentWindow.setSize({ width: Math.round(size.width * scale), height: Math.round(size.height * scale) });
      if (parseStoredSize(readJson(STORAGE_KEYS.mainWindowSize))?.maximized) await currentWindow.maximize();
    } catch {
      // a size that cannot be restored is ignored
    }
  }
}

function InsertMenu({
  at,
  onClose,
  onImage,
  onNote,
}: {
  at: { x: number; y: number };
  onClose(): void;
  onImage(): void;
  onNote(): void;
}) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  usePointerDownOutside(
    true,
    (target) => !!(ref.current?.contains(target) || (target as Element).closest?.("[data-editor-tool=\"insertImage\"]")),
    onClose,
  );
  return (
    <div
      ref={ref}
      data-insert-menu=""
      className="fixed z-50 min-w-[140px] rounded-xl border border-paper-deep bg-cloud/95 py-1.5 text-12 shadow-lg backdrop-blur"
      style={{ left: at.x, top: at.y }}
    >
      <button type="button" onClick={onImage} className="block w-full px-3 py-1.5 text-left text-ink hover:bg-paper-deep/60">
        {t("main.editor.insertImage", { defaultValue: "插入图片" })}
      </button>
      <button type="button" onClick={onNote} className="block w-full px-3 py-1.5 text-left text-ink hover:bg-paper-deep/60">
        {t("main.editor.insertNote", { defaultValue: "插入笔记" })}
      </button>
    </div>
  );
}

/** Copies a picture to the clipboard as PNG. */
async function copyImageAsPng(image: HTMLImageElement): Promise<void> {
  try {
    const response = await fetch(image.currentSrc || image.src);
    let blob = await response.blob();
    if (blob.type !== "image/png") {
      const bitmap = await createImageBitmap(blob);
      const canvas = document.createElement("canvas");
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("画布不可用");
      context.drawImage(bitmap, 0, 0);
      blob = await new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("转 PNG 失败"))), "image/png"),
      );
    }
    await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
    showToast("图片已复制", "info");
  } catch (error) {
    showToast(`复制图片失败：${error instanceof Error ? error.message : formatError(error)}`, "error");
  }
}
