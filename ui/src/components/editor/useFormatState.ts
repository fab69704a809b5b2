// What the rich-text toolbar shows for the caret (toggles, list, size, colours,
// alignment, checklist) and the typing format chosen on the toolbar that is still to
// be applied at the caret: a chosen toggle or colour holds for what is typed next
// even when the engine's caret format does not carry it.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { checklistLineOf } from "../../lib/checklist";
import { nearestFontSizePreset, normalizeCssColor } from "../../lib/noteDialect";
import {
  TOGGLES,
  TOGGLE_COMMAND,
  applyHighlightCommand,
  blockListKind,
  caretAlignment,
  caretColor,
  caretFontSizePx,
  caretHighlight,
  engineToggles,
  execGuarded,
  inkColor,
  queryState,
  strikeAtCaret,
  type ToggleStates,
} from "./editingEngine";
import type { BlockState, ToolbarState } from "./RichTextToolbar";
import { nextFrame } from "./surfaceKeys";

const SNAPSHOT_MS = 60_000;
const LAST_CHOSEN_MS = 1_500;

/** A chosen colour still to apply, "none" for the ink, undefined when none was chosen. */
export type Pending = string | "none" | undefined;

export interface Snapshot {
  range: Range;
  text: string;
  time: number;
}

export interface Menus {
  size: boolean;
  color: boolean;
  highlight: boolean;
}

const EMPTY_TOOLBAR: ToolbarState = {
  bold: false,
  italic: false,
  underline: false,
  strike: false,
  list: false,
  sizePx: null,
  color: null,
  highlight: null,
};
const EMPTY_BLOCK: BlockState = { listKind: "none", align: "left", checklist: false };
const CLOSED_MENUS: Menus = { size: false, color: false, highlight: false };

const sameRecord = <T extends object>(a: T, b: T) => (Object.keys(a) as (keyof T)[]).every((key) => a[key] === b[key]);

/** Replaces `prev` only when a field changed, so an unchanged toolbar renders nothing. */
export const unlessSame =
  <T extends object>(next: T) =>
  (prev: T): T =>
    sameRecord(prev, next) ? prev : next;

export function useFormatState(surfaceRef: RefObject<HTMLDivElement | null>, noteId: string | null | undefined) {
  const [toolbar, setToolbar] = useState<ToolbarState>(EMPTY_TOOLBAR);
  const [block, setBlock] = useState<BlockState>(EMPTY_BLOCK);
  const [menus, setMenus] = useState<Menus>(CLOSED_MENUS);

  const snapshot = useRef<Snapshot | null>(null);
  const savedToolbarRange = useRef<Range | null>(null);
  const pendingToggles = useRef<ToggleStates | null>(null);
  const pendingColor = useRef<Pending>(undefined);
  const pendingHighlight = useRef<Pending>(undefined);
  const setFromToolbar = useRef(false);
  const reapplying = useRef(false);
  const lastColor = useRef<{ color: string; time: number } | null>(null);
  const lastHighlight = useRef<{ color: string; time: number } | null>(null);

  const shownColor = useCallback((surface: HTMLElement): string | null => {
    const pending = pendingColor.current;
    if (pending !== undefined && pending !== "none") return pending;
    const last = lastColor.current;
    if (last && Date.now() - last.time <= LAST_CHOSEN_MS) return last.color;
    return caretColor(surface) ?? null;
  }, []);

  const shownHighlight = useCallback((surface: HTMLElement): string | null => {
    const pending = pendingHighlight.current;
    if (pending !== undefined && pending !== "none") return pending;
    const last = lastHighlight.current;
    if (last && Date.now() - last.time <= LAST_CHOSEN_MS) return last.color;
    return caretHighlight(surface) ?? null;
  }, []);

  const refreshToolbar = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const engine = engineToggles();
    const shown: ToggleStates =
      setFromToolbar.current && pendingToggles.current
        ? { ...pendingToggles.current }
        : { ...engine, strike: strikeAtCaret(surface, engine.strike) };
    const listKind = blockListKind(surface);
    const sizePx = caretFontSizePx(surface);
    const nextToolbar: ToolbarState = {
      ...shown,
      list: listKind !== "ol" && (listKind === "ul" || queryState("insertUnorderedList")),
      sizePx: Number.isFinite(sizePx) ? nearestFontSizePreset(sizePx).px : null,
      color: shownColor(surface),
      highlight: shownHighlight(surface),
    };
    const anchor = document.getSelection()?.anchorNode ?? null;
    const nextBlock: BlockState = {
      listKind,
      align: caretAlignment(surface),
      checklist: !!(anchor && checklistLineOf(anchor, surface)),
    };
    setToolbar(unlessSame(nextToolbar));
    setBlock(unlessSame(nextBlock));
    return { shown, engine };
  }, [surfaceRef, shownColor, shownHighlight]);

  // The pending format put back at a collapsed caret, in the next frame.
  const reapplyPending = useCallback(
    (shown: ToggleStates) => {
      const surface = surfaceRef.current;
      const selection = document.getSelection();
      if (!surface || !selection || !selection.isCollapsed || reapplying.current) return;
      const userDriven = !setFromToolbar.current;
      const queue: Array<() => void> = [];
      let togglesQueued = false;
      const pending = pendingToggles.current;
      if (pending) {
        for (const toggle of TOGGLES) {
          if (shown[toggle] !== pending[toggle] && (userDriven || pending[toggle])) {
            queue.push(() => execGuarded(TOGGLE_COMMAND[toggle]));
            togglesQueued = true;
          }
        }
      }
      if (userDriven && pendingColor.current !== undefined) {
        const ink = inkColor();
        const target = pendingColor.current === "none" ? ink : normalizeCssColor(pendingColor.current);
        const current = caretColor(surface) ?? ink;
        if (current !== target) queue.push(() => execGuarded("foreColor", target));
      }
      if (userDriven && pendingHighlight.current !== undefined) {
        const current = caretHighlight(surface);
        if (pendingHighlight.current === "none") {
          if (current) queue.push(() => applyHighlightCommand("initial"));
        } else {
          const target = normalizeCssColor(pendingHighlight.current);
          if (current !== target) queue.push(() => applyHighlightCommand(target));
        }
      }
      if (queue.length === 0) return;
      reapplying.current = true;
      nextFrame(() => {
        for (const run of queue) {
          try {
            run();
          } catch {
            // a refused command changes nothing
          }
        }
        reapplying.current = false;
        if (togglesQueued && pending) setToolbar((prev) => unlessSame({ ...prev, ...pending })(prev));
      });
    },
    [surfaceRef],
  );

  useEffect(() => {
    const onSelectionChange = () => {
      const surface = surfaceRef.current;
      const selection = document.getSelection();
      if (!surface || !selection || selection.rangeCount === 0) return;
      if (!selection.isCollapsed) {
        snapshot.current = { range: selection.getRangeAt(0).cloneRange(), text: selection.toString(), time: Date.now() };
      }
      const anchor = selection.anchorNode;
      if (!anchor || !surface.contains(anchor)) return;
      const result = refreshToolbar();
      if (result) reapplyPending(result.shown);
    };
    const clearFromToolbar = () => {
      setFromToolbar.current = false;
    };
    const onPointerDown = (event: PointerEvent) => {
      clearFromToolbar();
      const target = event.target as Element | null;
      if (target?.closest?.("[data-editor-menu], [data-editor-menu-button]")) return;
      setMenus((prev) => (prev.size || prev.color || prev.highlight ? CLOSED_MENUS : prev));
    };
    document.addEventListener("selectionchange", onSelectionChange);
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", clearFromToolbar, true);
    return () => {
      document.removeEventListener("selectionchange", onSelectionChange);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", clearFromToolbar, true);
    };
  }, [surfaceRef, refreshToolbar, reapplyPending]);

  // A new note forgets the pending format of the last one.
  useEffect(() => {
    pendingToggles.current = null;
    pendingColor.current = undefined;
    pendingHighlight.current = undefined;
    lastColor.current = null;
    lastHighlight.current = null;
  }, [noteId]);

  /** The last non-empty selection, when it was made within the last minute. */
  const freshSnapshot = useCallback(() => {
    const snap = snapshot.current;
    return snap && Date.now() - snap.time <= SNAPSHOT_MS ? snap : null;
  }, []);

  return {
    toolbar,
    setToolbar,
    block,
    menus,
    setMenus,
    refreshToolbar,
    freshSnapshot,
    refs: { snapshot, savedToolbarRange, pendingToggles, pendingColor, pendingHighlight, setFromToolbar, lastColor, lastHighlight },
  };
}

export type FormatState = ReturnType<typeof useFormatState>;
