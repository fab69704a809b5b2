// The keyboard rules of the rich-text surface that run before the engine's own
// handling: Enter and Backspace in checklist lines and empty list items, linking an
// address typed before Enter, and undo and redo routed to the engine's commands (the
// desktop web view does not run them from the keys by itself).

import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import {
  caretLineOf,
  checklistLineOf,
  insertChecklistLineAfter,
  isEmptyLine,
  onlyBoxesBeforeCaret,
  removeChecklistMark,
} from "../../lib/checklist";
import { historyCommandOf, isComposingKey } from "../../lib/input";
import { linkUrlAtCaret } from "../../lib/urlLinks";
import { caretToStart, liveRange, selectRange } from "./editingEngine";

export interface SurfaceKeyContext {
  surface: HTMLElement;
  urlLabel: string;
  emit(): void;
  refreshToolbar(): void;
  /** Set when the engine splits a checklist line itself; the next input marks the new line. */
  setEnterPending(pending: boolean): void;
  undo(): void;
  redo(): void;
}

/** Runs `fn` in the next animation frame (the editors' toolbar and caret follow-ups). */
export const nextFrame = (fn: () => void) => requestAnimationFrame(() => fn());

export function handleSurfaceKeyDown(event: ReactKeyboardEvent<HTMLElement>, ctx: SurfaceKeyContext): void {
  const { surface, emit, refreshToolbar } = ctx;
  if (isComposingKey(event.nativeEvent)) return;
  const history = historyCommandOf(event);
  if (history) {
    event.preventDefault();
    if (history === "undo") ctx.undo();
    else ctx.redo();
    return;
  }
  const range = liveRange();
  if (!range || !surface.contains(range.startContainer)) return;
  if (event.key === "Enter") {
    if (linkUrlAtCaret(surface, ctx.urlLabel, true)) emit();
    if (event.shiftKey) return;
    const caret = liveRange();
    const line = caret ? caretLineOf(surface, caret.startContainer) : null;
    if (line?.hasAttribute("data-zindle-todo")) {
      if (isEmptyLine(line)) {
        event.preventDefault();
        insertChecklistLineAfter(line);
        emit();
        refreshToolbar();
        nextFrame(refreshToolbar);
      } else {
        ctx.setEnterPending(true);
        window.setTimeout(() => ctx.setEnterPending(false), 0);
      }
      return;
    }
    const start = caret?.startContainer ?? null;
    const startEl = start && (start.nodeType === Node.ELEMENT_NODE ? (start as Element) : start.parentElement);
    const item = startEl?.closest("li");
    if (item && surface.contains(item) && isEmptyLine(item)) {
      event.preventDefault();
      const next = document.createElement("li");
      next.appendChild(document.createElement("br"));
      item.after(next);
      caretToStart(next);
      emit();
    }
    return;
  }
  if (event.key === "Backspace" && !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey) {
    if (!range.collapsed) return;
    const line = checklistLineOf(range.startContainer, surface);
    if (!line || !onlyBoxesBeforeCaret(line, range)) return;
    event.preventDefault();
    const saved = range.cloneRange();
    removeChecklistMark(line);
    if (line.contains(saved.startContainer) && saved.startContainer !== line) selectRange(saved);
    else caretToStart(line);
    emit();
    refreshToolbar();
    nextFrame(refreshToolbar);
  }
}
