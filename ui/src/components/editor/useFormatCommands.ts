// The rich-text toolbar's commands: toggles and lists through the engine, checklists,
// font sizes (the engine's legacy sizes made exact pixel sizes), text colour and
// highlight. A menu's button keeps the selection it was pressed on, so a choice in the
// menu applies to it even though the press moved the focus.

import { useCallback, type RefObject } from "react";
import { toggleChecklistAtCaret } from "../../lib/checklist";
import { legacyFontSizeFor, normalizeCssColor } from "../../lib/noteDialect";
import {
  TOGGLE_COMMAND,
  applyHighlightCommand,
  caretToStart,
  engineToggles,
  execGuarded,
  inkColor,
  liveRange,
  rangeInside,
  selectRange,
  type Toggle,
} from "./editingEngine";
import type { MenuKind, ToolbarCommand } from "./RichTextToolbar";
import { nextFrame } from "./surfaceKeys";
import type { FormatState } from "./useFormatState";

interface CommandContext {
  surfaceRef: RefObject<HTMLDivElement | null>;
  format: FormatState;
  emit(): void;
  focusSurface(): void;
}

export function useFormatCommands({ surfaceRef, format, emit, focusSurface }: CommandContext) {
  const { refreshToolbar, setMenus, setToolbar, freshSnapshot } = format;
  const { savedToolbarRange, pendingToggles, pendingColor, pendingHighlight, setFromToolbar, lastColor, lastHighlight } =
    format.refs;

  const runToolbarCommand = useCallback(
    (command: ToolbarCommand | "foreColor", value?: string) => {
      focusSurface();
      const toggle = (Object.keys(TOGGLE_COMMAND) as Toggle[]).find((k) => TOGGLE_COMMAND[k] === command);
      const prior = toggle ? (pendingToggles.current?.[toggle] ?? engineToggles()[toggle]) : undefined;
      setFromToolbar.current = true;
      execGuarded(command, value);
      emit();
      const states = engineToggles();
      if (toggle) states[toggle] = !prior;
      pendingToggles.current = states;
      refreshToolbar();
      nextFrame(() => {
        if (!toggle) pendingToggles.current = engineToggles();
        refreshToolbar();
      });
    },
    [emit, focusSurface, refreshToolbar, pendingToggles, setFromToolbar],
  );

  const restoreSavedRange = useCallback(() => {
    const surface = surfaceRef.current;
    const saved = savedToolbarRange.current;
    focusSurface();
    if (surface && rangeInside(surface, saved)) selectRange(saved);
  }, [focusSurface, surfaceRef, savedToolbarRange]);

  const onMenuButtonDown = useCallback(
    (_kind: MenuKind | "checklist") => {
      const surface = surfaceRef.current;
      const range = liveRange();
      savedToolbarRange.current =
        surface && range && !range.collapsed && rangeInside(surface, range) ? range.cloneRange() : null;
    },
    [surfaceRef, savedToolbarRange],
  );

  const onToggleMenu = useCallback(
    (kind: MenuKind) => {
      setMenus((prev) => {
        const open = !prev[kind];
        if (kind === "size") return { ...prev, size: open, color: open ? false : prev.color };
        if (kind === "color") return { ...prev, color: open, size: open ? false : prev.size };
        return { ...prev, highlight: open };
      });
    },
    [setMenus],
  );

  const onChecklist = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    focusSurface();
    const live = liveRange();
    if (!(live && !live.collapsed && rangeInside(surface, live))) {
      const snap = freshSnapshot();
      if (snap && !snap.range.collapsed && rangeInside(surface, snap.range)) selectRange(snap.range);
      else if (rangeInside(surface, savedToolbarRange.current)) selectRange(savedToolbarRange.current);
    }
    const current = liveRange();
    const copy = current ? current.cloneRange() : null;
    const copyInside = !!copy && copy.startContainer !== surface && surface.contains(copy.startContainer);
    const result = toggleChecklistAtCaret(surface);
    if (result.action === "none") return;
    const line = result.line;
    if (
      copy &&
      copyInside &&
      line &&
      line.contains(copy.startContainer) &&
      (copy.startContainer !== line || result.action === "removed")
    ) {
      selectRange(copy);
    } else if (result.action === "removed" && line) {
      caretToStart(line);
    }
    emit();
    refreshToolbar();
    nextFrame(refreshToolbar);
  }, [emit, focusSurface, refreshToolbar, freshSnapshot, surfaceRef, savedToolbarRange]);

  const onChooseSize = useCallback(
    (px: number) => {
      const surface = surfaceRef.current;
      if (!surface) return;
      setMenus((prev) => ({ ...prev, size: false }));
      const before = new Map<Element, string | null>();
      surface.querySelectorAll("font[size]").forEach((font) => before.set(font, font.getAttribute("size")));
      focusSurface();
      const live = liveRange();
      const snap = freshSnapshot();
      let target: Range | null = null;
      if (rangeInside(surface, savedToolbarRange.current)) target = savedToolbarRange.current;
      else if (live && !live.collapsed && rangeInside(surface, live)) target = live.cloneRange();
      else if (snap && rangeInside(surface, snap.range)) target = snap.range;
      else target = live;
      if (target && rangeInside(surface, target)) selectRange(target);
      let caretFont: Element | null = null;
      if (target?.collapsed) {
        const node = target.startContainer;
        const el = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
        caretFont = el?.closest("font[size]") ?? null;
      }
      execGuarded("fontSize", String(legacyFontSizeFor(px)));
      const pass = () => {
        const now = liveRange();
        surface.querySelectorAll<HTMLElement>("font[size]").forEach((font) => {
          const changed = !before.has(font) || before.get(font) !== font.getAttribute("size");
          const touched =
            (target && safeIntersects(target, font)) || (now && safeIntersects(now, font)) || font === caretFont;
          if (changed || touched) font.style.fontSize = `${px}px`;
        });
        emit();
        refreshToolbar();
      };
      pass();
      nextFrame(pass);
      window.setTimeout(pass, 150);
    },
    [emit, focusSurface, refreshToolbar, freshSnapshot, setMenus, surfaceRef, savedToolbarRange],
  );

  const onResetColor = useCallback(() => {
    restoreSavedRange();
    runToolbarCommand("foreColor", inkColor());
    pendingColor.current = "none";
    setMenus((prev) => ({ ...prev, color: false }));
  }, [restoreSavedRange, runToolbarCommand, pendingColor, setMenus]);

  const onChooseColor = useCallback(
    (color: string, shown: string | null) => {
      if (shown && normalizeCssColor(color) === normalizeCssColor(shown)) {
        onResetColor();
        return;
      }
      restoreSavedRange();
      runToolbarCommand("foreColor", color);
      pendingColor.current = color;
      lastColor.current = { color, time: Date.now() };
      setToolbar((prev) => ({ ...prev, color }));
      setMenus((prev) => ({ ...prev, color: false }));
    },
    [onResetColor, restoreSavedRange, runToolbarCommand, pendingColor, lastColor, setToolbar, setMenus],
  );

  const onClearHighlight = useCallback(() => {
    restoreSavedRange();
    applyHighlightCommand("initial");
    pendingHighlight.current = "none";
    lastHighlight.current = null;
    emit();
    setMenus((prev) => ({ ...prev, highlight: false }));
    refreshToolbar();
  }, [emit, refreshToolbar, restoreSavedRange, pendingHighlight, lastHighlight, setMenus]);

  const onChooseHighlight = useCallback(
    (color: string, shown: string | null) => {
      if (shown && normalizeCssColor(color) === normalizeCssColor(shown)) {
        onClearHighlight();
        return;
      }
      restoreSavedRange();
      applyHighlightCommand(color);
      pendingHighlight.current = color;
      lastHighlight.current = { color, time: Date.now() };
      emit();
      setToolbar((prev) => ({ ...prev, highlight: color }));
      setMenus((prev) => ({ ...prev, highlight: false }));
    },
    [emit, onClearHighlight, restoreSavedRange, pendingHighlight, lastHighlight, setToolbar, setMenus],
  );

  return {
    runToolbarCommand,
    onMenuButtonDown,
    onToggleMenu,
    onChecklist,
    onChooseSize,
    onResetColor,
    onChooseColor,
    onClearHighlight,
    onChooseHighlight,
  };
}

function safeIntersects(range: Range, node: Node): boolean {
  try {
    return range.intersectsNode(node);
  } catch {
    return false;
  }
}
