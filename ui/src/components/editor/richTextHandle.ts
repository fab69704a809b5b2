// The operations a host may call on a mounted rich-text editor. Every markup inserted
// goes through `sanitizeNoteHtml`; long plain text and big markup are put in as nodes.

import { useMemo, type RefObject } from "react";
import { getCaretTextOffset, setCaretTextOffset } from "../../lib/caretOffset";
import { keepTickBoxesUneditable } from "../../lib/checklist";
import { escapeHtmlText } from "../../lib/noteDialect";
import { sanitizeNoteHtml } from "../../lib/noteSanitizer";
import { linkifyUrls } from "../../lib/urlLinks";
import {
  execGuarded,
  fieldEdited,
  historyStepWithin,
  liveRange,
  rangeInside,
  revealCaret,
  selectRange,
} from "./editingEngine";
import { LARGE_PLAIN_TEXT, insertMarkupAt, insertPlainTextAt, largeMarkupFragment } from "./plainTextInsert";
import type { FormatState } from "./useFormatState";

/** The operations the host may call on a mounted editor. */
export interface RichTextEditorHandle {
  /** Inserts note markup at the caret, or at `at` when that range still lies in the surface. */
  insertHtml(html: string, at?: Range | null): void;
  /** Inserts plain text at the caret, its line ends as line breaks. */
  insertPlainText(text: string): void;
  /** A copy of the selection when it lies in the surface (to insert there after a dialog), else null. */
  caret(): Range | null;
  insertText(text: string): void;
  getSelectionText(): string;
  getSelectionTextForMenu(): { text: string; stale: boolean };
  undo(): void;
  redo(): void;
  execCommand(name: string, value?: string): boolean;
  focus(): void;
  element(): HTMLDivElement | null;
  linkify(): void;
  /** Reports the surface's markup through `onChange` now (a big note's pending change too). */
  emitNow(): void;
}

interface HandleContext {
  surfaceRef: RefObject<HTMLDivElement | null>;
  urlLabel: RefObject<string>;
  format: FormatState;
  emit(): void;
  focusSurface(): void;
}

const CHROMIUM = /Chrome\//;

/** The most history steps one undo or redo passes over. */
const MAX_STALE_STEPS = 200;

/**
 * One undo or redo that changes this surface. The page keeps one edit history for
 * all the notes shown one after another in the surface; a step typed into an earlier
 * note acts on text that is no longer shown and changes nothing here, so it is passed
 * over rather than taking the key press (a redo would otherwise bring back that
 * invisible step before the text just undone). A step of another field stops it
 * (`historyStepWithin`, which also keeps a redo after new typing from bringing back
 * what was undone before it).
 */
function stepHistory(surface: HTMLElement | null, command: "undo" | "redo"): void {
  if (!surface) {
    execGuarded(command);
    return;
  }
  const before = surface.innerHTML;
  for (let i = 0; i < MAX_STALE_STEPS; i++) {
    if (!historyStepWithin(surface, command)) return;
    if (surface.innerHTML !== before) return;
  }
}

export function useRichTextHandle({ surfaceRef, urlLabel, format, emit, focusSurface }: HandleContext): RichTextEditorHandle {
  const { freshSnapshot } = format;
  const { savedToolbarRange } = format.refs;
  return useMemo<RichTextEditorHandle>(
    () => ({
      insertHtml(html, at) {
        focusSurface();
        const surface = surfaceRef.current;
        if (surface && rangeInside(surface, at)) selectRange(at);
        const clean = sanitizeNoteHtml(html);
        const large = surface ? largeMarkupFragment(clean) : null;
        if (!(surface && large && insertMarkupAt(surface, liveRange(), large))) {
          // In the desktop web view pasted checklist lines start lines of their own only
          // while their tick boxes are atomic to it (editor.css: `zindle-inserting`);
          // Chromium starts them so as they are, and would merge a box it can select.
          const atomicBoxes = surface !== null && !CHROMIUM.test(navigator.userAgent);
          if (atomicBoxes) surface.classList.add("zindle-inserting");
          try {
            execGuarded("insertHTML", clean);
          } finally {
            if (atomicBoxes) surface.classList.remove("zindle-inserting");
          }
        }
        if (surface) {
          keepTickBoxesUneditable(surface);
          fieldEdited(surface);
          revealCaret(surface);
        }
        emit();
      },
      insertPlainText(text) {
        const surface = surfaceRef.current;
        if (!surface) return;
        focusSurface();
        // Short text goes through the engine, which keeps it on the undo history.
        if (text.length < LARGE_PLAIN_TEXT) execGuarded("insertHTML", escapeHtmlText(text).replace(/\r\n|\r|\n/g, "<br>"));
        else insertPlainTextAt(surface, liveRange(), text);
        fieldEdited(surface);
        revealCaret(surface);
        emit();
      },
      caret() {
        const surface = surfaceRef.current;
        const range = liveRange();
        return surface && rangeInside(surface, range) ? range.cloneRange() : null;
      },
      insertText(text) {
        focusSurface();
        execGuarded("insertText", text);
        if (surfaceRef.current) fieldEdited(surfaceRef.current);
        emit();
      },
      getSelectionText() {
        return document.getSelection()?.toString() ?? "";
      },
      getSelectionTextForMenu() {
        const surface = surfaceRef.current;
        const selection = document.getSelection();
        const live = selection && selection.rangeCount > 0 && !selection.isCollapsed ? selection.toString() : "";
        if (live.trim() !== "") return { text: live, stale: false };
        const snap = freshSnapshot();
        if (snap && snap.text.trim() !== "") return { text: snap.text, stale: true };
        const saved = savedToolbarRange.current;
        if (surface && rangeInside(surface, saved) && saved.toString().trim() !== "") return { text: saved.toString(), stale: true };
        return { text: "", stale: false };
      },
      undo() {
        focusSurface();
        stepHistory(surfaceRef.current, "undo");
        if (surfaceRef.current) keepTickBoxesUneditable(surfaceRef.current);
        emit();
      },
      redo() {
        focusSurface();
        // The desktop web view's redo of an insertion puts the markup in again as it
        // first inserted it, without the boxes' `contenteditable`.
        stepHistory(surfaceRef.current, "redo");
        if (surfaceRef.current) keepTickBoxesUneditable(surfaceRef.current);
        emit();
      },
      execCommand(name, value) {
        focusSurface();
        const markup = name.toLowerCase() === "inserthtml";
        const accepted = execGuarded(name, markup ? sanitizeNoteHtml(value ?? "") : value);
        if (surfaceRef.current) {
          if (markup) keepTickBoxesUneditable(surfaceRef.current);
          fieldEdited(surfaceRef.current);
        }
        emit();
        return accepted;
      },
      focus: focusSurface,
      element: () => surfaceRef.current,
      linkify() {
        const surface = surfaceRef.current;
        if (!surface) return;
        const offset = getCaretTextOffset(surface);
        if (linkifyUrls(surface, urlLabel.current)) {
          if (offset !== undefined) setCaretTextOffset(surface, offset);
          emit();
        }
      },
      emitNow: emit,
    }),
    [emit, focusSurface, freshSnapshot, surfaceRef, urlLabel, savedToolbarRange],
  );
}
