// The editing engine as the rich text editor uses it: guarded standard commands,
// their states, and what lies at the caret (colours, highlight, lists, alignment).
// Every command runs guarded: an exception counts as a refused command.

import { DEFAULT_INK, isTransparentCssValue, normalizeCssColor } from "../../lib/noteDialect";

export type Toggle = "bold" | "italic" | "underline" | "strike";
export const TOGGLES: readonly Toggle[] = ["bold", "italic", "underline", "strike"];
export const TOGGLE_COMMAND: Record<Toggle, string> = {
  bold: "bold",
  italic: "italic",
  underline: "underline",
  strike: "strikeThrough",
};
export type ToggleStates = Record<Toggle, boolean>;

/** Runs an engine command; false when the engine refused or threw. */
export function execGuarded(name: string, value?: string): boolean {
  try {
    return document.execCommand(name, false, value);
  } catch {
    return false;
  }
}

// The desktop web view keeps its redo steps past new typing: a redo after an edit
// would bring back the text undone before it. So each field counts the steps its
// undo took back; an edit of its own (not an undo or a redo) drops them, and a redo
// with none left does nothing, as a browser's would.
const redoSteps = new WeakMap<HTMLElement, number>();
let steppingHistory = false;

function historyCommand(command: "undo" | "redo"): boolean {
  steppingHistory = true;
  try {
    return execGuarded(command);
  } finally {
    steppingHistory = false;
  }
}

/** The field was edited (an input that no undo or redo made): nothing is left to redo. */
export function fieldEdited(field: HTMLElement, inputType = ""): void {
  if (!steppingHistory && !inputType.startsWith("history")) redoSteps.delete(field);
}

const fieldState = (field: HTMLElement) => (field instanceof HTMLTextAreaElement ? field.value : field.innerHTML);

/** A step that changed the field: an undo leaves one more to redo, a redo one fewer. */
function countStep(field: HTMLElement, command: "undo" | "redo"): void {
  const left = redoSteps.get(field) ?? 0;
  redoSteps.set(field, command === "undo" ? left + 1 : Math.max(0, left - 1));
}

/**
 * One undo or redo of the engine for one field (a note's surface or source). The page
 * keeps one edit history for all its fields: past the field's own steps the next is
 * another field's, the note's title first, and the engine moves the focus there to
 * take it. Such a step is put back at once and the focus returned, so the key changes
 * nothing outside the field. True when the step was the field's. A redo with nothing
 * of the field's left to redo (it was edited since its last undo) takes no step.
 */
export function historyStepWithin(field: HTMLElement, command: "undo" | "redo"): boolean {
  if (command === "redo" && !((redoSteps.get(field) ?? 0) > 0)) return false;
  const area = field instanceof HTMLTextAreaElement ? { start: field.selectionStart, end: field.selectionEnd } : null;
  const selection = document.getSelection();
  const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0).cloneRange() : null;
  const before = fieldState(field);
  if (!historyCommand(command)) return false;
  if (field.contains(document.activeElement)) {
    if (fieldState(field) !== before) countStep(field, command);
    return true;
  }
  historyCommand(command === "undo" ? "redo" : "undo");
  field.focus({ preventScroll: true });
  if (area && field instanceof HTMLTextAreaElement) field.setSelectionRange(area.start, area.end);
  else if (range && field.contains(range.startContainer)) selectRange(range);
  return false;
}

export function queryState(name: string): boolean {
  try {
    return document.queryCommandState(name);
  } catch {
    return false;
  }
}

/** The engine's states of the four toggles. */
export function engineToggles(): ToggleStates {
  return {
    bold: queryState("bold"),
    italic: queryState("italic"),
    underline: queryState("underline"),
    strike: queryState("strikeThrough"),
  };
}

/** Applies a highlight with hiliteColor, falling back to backColor. */
export function applyHighlightCommand(value: string): boolean {
  return execGuarded("hiliteColor", value) || execGuarded("backColor", value);
}

/** The theme's ink colour, normalised ("#1a1a18" when it cannot be read). */
export function inkColor(): string {
  try {
    const value = getComputedStyle(document.documentElement).getPropertyValue("--color-ink").trim();
    return value === "" ? DEFAULT_INK : normalizeCssColor(value);
  } catch {
    return DEFAULT_INK;
  }
}

/** The element the caret (selection anchor) lies in, when inside the surface. */
export function caretElement(surface: HTMLElement): HTMLElement | null {
  const selection = document.getSelection();
  const node = selection?.anchorNode ?? null;
  if (!node || !surface.contains(node)) return null;
  const element = node.nodeType === Node.ELEMENT_NODE ? (node as HTMLElement) : node.parentElement;
  return element && surface.contains(element) ? element : null;
}

function upTo(surface: HTMLElement, start: HTMLElement | null, limit = Infinity): HTMLElement[] {
  const chain: HTMLElement[] = [];
  for (let el = start; el && el !== surface && chain.length < limit; el = el.parentElement) chain.push(el);
  return chain;
}

/** The first inline colour (style or `font color`) from the caret up to the surface, normalised. */
export function caretColor(surface: HTMLElement): string | undefined {
  for (const el of upTo(surface, caretElement(surface))) {
    if (el.style.color) return normalizeCssColor(el.style.color);
    if (el.tagName === "FONT" && el.getAttribute("color")) return normalizeCssColor(el.getAttribute("color")!);
  }
  return undefined;
}

/** The first inline highlight from the caret up to the surface (white skipped, transparent ends it). */
export function caretHighlight(surface: HTMLElement): string | undefined {
  for (const el of upTo(surface, caretElement(surface))) {
    const value = el.style.backgroundColor;
    if (!value) continue;
    if (isTransparentCssValue(value)) return undefined;
    const color = normalizeCssColor(value);
    if (color !== "#ffffff") return color;
  }
  return undefined;
}

/** Strike-through at the caret: the engine's state, an `s`/`strike`/`del` or a line-through among 8 elements. */
export function strikeAtCaret(surface: HTMLElement, engine: boolean): boolean {
  if (engine) return true;
  return upTo(surface, caretElement(surface), 8).some((el) => {
    if (["S", "STRIKE", "DEL"].includes(el.tagName)) return true;
    try {
      return getComputedStyle(el).textDecorationLine.includes("line-through");
    } catch {
      return false;
    }
  });
}

/** The list kind around the caret among its element and 11 ancestors. */
export function blockListKind(surface: HTMLElement): "none" | "ul" | "ol" {
  for (const el of upTo(surface, caretElement(surface), 12)) {
    if (el.tagName === "UL") return "ul";
    if (el.tagName === "OL") return "ol";
  }
  return "none";
}

export function caretAlignment(surface: HTMLElement): "left" | "center" | "right" {
  const el = caretElement(surface) ?? surface;
  let align = "";
  try {
    align = getComputedStyle(el).textAlign;
  } catch {
    // keep left
  }
  if (align === "center") return "center";
  if (align === "right" || align === "end") return "right";
  return "left";
}

export function caretFontSizePx(surface: HTMLElement): number {
  const el = caretElement(surface) ?? surface;
  try {
    return Number.parseFloat(getComputedStyle(el).fontSize);
  } catch {
    return Number.NaN;
  }
}

/** Whether a range is usable: its start inside the surface. */
export function rangeInside(surface: HTMLElement, range: Range | null | undefined): range is Range {
  return !!range && surface.contains(range.startContainer) && surface.contains(range.endContainer);
}

/** Makes a range the document selection. */
export function selectRange(range: Range): void {
  const selection = document.getSelection();
  if (!selection) return;
  selection.removeAllRanges();
  selection.addRange(range);
}

/** The live selection's first range, or null. */
export function liveRange(): Range | null {
  const selection = document.getSelection();
  return selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
}

/** A collapsed caret at the start of an element. */
export function caretToStart(element: Node): void {
  const range = document.createRange();
  range.selectNodeContents(element);
  range.collapse(true);
  selectRange(range);
}

/** Where the caret shows: its own box, else that of the node just before it (a caret after a node has none). */
function caretRect(range: Range): DOMRect | null {
  // An engine without layout (a test's) has no boxes to show.
  if (typeof range.getClientRects !== "function") return null;
  const own = range.getClientRects();
  if (own.length > 0) return own[own.length - 1];
  const container = range.startContainer;
  const before = container.nodeType === Node.ELEMENT_NODE ? container.childNodes[range.startOffset - 1] : container;
  if (!before) return container instanceof Element ? container.getBoundingClientRect() : null;
  const probe = document.createRange();
  probe.selectNodeContents(before);
  const rects = probe.getClientRects();
  return rects.length > 0 ? rects[rects.length - 1] : before instanceof Element ? before.getBoundingClientRect() : null;
}

/**
 * Scrolls the surface so that the caret shows. The web engine does so for what the user
 * types, not after a script's insertion (a paste the editor puts in itself).
 */
export function revealCaret(surface: HTMLElement): void {
  const range = liveRange();
  if (!rangeInside(surface, range)) return;
  const caret = caretRect(range);
  const scroller = scrollerOf(surface);
  if (!caret || !scroller) return;
  const box = scroller.getBoundingClientRect();
  const margin = Math.min(24, box.height / 4);
  if (caret.bottom > box.bottom - margin) scroller.scrollTop += caret.bottom - box.bottom + margin;
  else if (caret.top < box.top) scroller.scrollTop -= box.top - caret.top + margin;
}

/** The surface when it scrolls its text itself, else the nearest box around it that scrolls. */
function scrollerOf(surface: HTMLElement): HTMLElement | null {
  for (let box: HTMLElement | null = surface; box; box = box.parentElement) {
    if (box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY)) return box;
  }
  return null;
}
