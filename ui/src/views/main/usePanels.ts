// The side panels of the main window (to-do, settings, account, about, recycle bin):
// which one shows, its entrance and exit, and the widths of the sidebar and the to-do
// panel, both dragged by their edges (the to-do width is remembered).

import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { readString, STORAGE_KEYS, writeString } from "../../lib/storage";
import { chooseSidePanel, type SidePanel } from "./panels";

const TODO_WIDTH_MIN = 260;
const TODO_WIDTH_MAX = 760;
const SIDEBAR_WIDTH_MIN = 180;
const SIDEBAR_WIDTH_MAX = 500;
const PANEL_EXIT_MS = 320;
const clampTodoWidth = (n: number) => Math.min(TODO_WIDTH_MAX, Math.max(TODO_WIDTH_MIN, n));

function readTodoWidth(): number {
  const n = Number.parseInt(readString(STORAGE_KEYS.todoPanelWidth) ?? "", 10);
  return Number.isNaN(n) ? 360 : clampTodoWidth(n);
}

export function usePanels(settingsLoaded: boolean, ensureSettings: () => Promise<void>) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [recycleOpen, setRecycleOpen] = useState(false);
  const [accountOpen, setAccountOpen] = useState(false);
  const [todoOpen, setTodoOpen] = useState(true);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(280);
  const [todoWidth, setTodoWidthState] = useState(readTodoWidth);

  const panel = chooseSidePanel({
    about: aboutOpen,
    recycle: recycleOpen,
    settings: settingsOpen,
    settingsLoaded,
    account: accountOpen,
    todo: todoOpen,
  });
  const [shownPanel, setShownPanel] = useState<SidePanel>(panel);
  const [panelEntered, setPanelEntered] = useState(true);
  useEffect(() => {
    if (panel === shownPanel) return;
    if (panel === null) {
      setPanelEntered(false);
      const timer = setTimeout(() => setShownPanel(null), PANEL_EXIT_MS);
      return () => clearTimeout(timer);
    }
    setShownPanel(panel);
    setPanelEntered(false);
  }, [panel, shownPanel]);
  // The entrance waits one frame once the wanted panel is the shown one; kept apart from the
  // switch above, whose re-run on the new shown panel would otherwise cancel that frame.
  useEffect(() => {
    if (panelEntered || panel === null || panel !== shownPanel) return;
    const raf = requestAnimationFrame(() => setPanelEntered(true));
    return () => cancelAnimationFrame(raf);
  }, [panel, shownPanel, panelEntered]);

  const toggleSettings = useCallback(async () => {
    if (settingsOpen) {
      setSettingsOpen(false);
      return;
    }
    setAboutOpen(false);
    setRecycleOpen(false);
    await ensureSettings();
    setSettingsOpen(true);
  }, [settingsOpen, ensureSettings]);

  const openAbout = useCallback(() => {
    setSettingsOpen(false);
    setAboutOpen(true);
  }, []);

  const openRecycle = useCallback(() => {
    setSettingsOpen(false);
    setAboutOpen(false);
    setRecycleOpen(true);
  }, []);

  const toggleTodo = useCallback(() => {
    if (todoOpen) setTodoOpen(false);
    else {
      setTodoOpen(true);
      setSettingsOpen(false);
      setAboutOpen(false);
      setRecycleOpen(false);
    }
  }, [todoOpen]);

  /** Closes every side panel (the narrow layout's way to the note list). */
  const closeAll = useCallback(() => {
    setSettingsOpen(false);
    setAboutOpen(false);
    setRecycleOpen(false);
    setAccountOpen(false);
    setTodoOpen(false);
  }, []);

  const toggleAccount = useCallback(() => {
    if (accountOpen && !settingsOpen) setAccountOpen(false);
    else {
      setSettingsOpen(false);
      setAccountOpen(true);
    }
  }, [accountOpen, settingsOpen]);

  // ----- widths -----
  const setTodoWidth = useCallback((n: number) => {
    const w = clampTodoWidth(Math.round(n));
    setTodoWidthState(w);
    writeString(STORAGE_KEYS.todoPanelWidth, String(w));
  }, []);
  const sidebarDrag = useRef(false);
  const todoDrag = useRef(false);
  useEffect(() => {
    const move = (e: globalThis.MouseEvent) => {
      if (sidebarDrag.current) setSidebarWidth(Math.min(SIDEBAR_WIDTH_MAX, Math.max(SIDEBAR_WIDTH_MIN, e.clientX)));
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
  }, [setTodoWidth]);
  const startResize = (which: "sidebar" | "todo") => (e: MouseEvent) => {
    e.preventDefault();
    if (which === "sidebar") sidebarDrag.current = true;
    else todoDrag.current = true;
    document.body.style.userSelect = "none";
    document.body.style.cursor = "col-resize";
  };

  const panelWidth = shownPanel === null || panel === null ? 0 : shownPanel === "todo" ? todoWidth : 360;

  return {
    panel,
    shownPanel,
    panelEntered,
    panelWidth,
    settingsOpen,
    setSettingsOpen,
    setAboutOpen,
    setRecycleOpen,
    setAccountOpen,
    todoOpen,
    sidebarCollapsed,
    setSidebarCollapsed,
    sidebarWidth,
    todoWidth,
    toggleSettings,
    openAbout,
    openRecycle,
    toggleTodo,
    toggleAccount,
    closeAll,
    startResize,
  };
}

export type Panels = ReturnType<typeof usePanels>;
