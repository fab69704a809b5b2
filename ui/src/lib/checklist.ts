// Checklist lines of rich-text notes: marking and unmarking the caret line, new
// checklist lines, ticking. All operations work on an editing surface element and
// the document selection. DOM only; no React.

import { createTodoBox, isBlankText } from "./noteDialect";

const LINE_CHILD_TAGS = new Set(["p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "td", "th"]);

const CONTENT_LEAVES = new Set(["img", "br", "hr", "table", "input"]);

const tagOf = (node: Node | null) => (node && node.nodeType === Node.ELEMENT_NODE ? (node as Element).tagName.toLowerCase() : "");

/** The line of the surface a node lies on: the `li` inside a list, else the surface's block child; or null. */
export function caretLineOf(surface: HTMLElement, node: Node | null): HTMLElement | null {
  if (!node || node === surface || !surface.contains(node)) return null;
  let top: Node = node;
  while (top.parentNode && top.parentNode !== surface) top = top.parentNode;
  const tag = tagOf(top);
  if (tag === "ul" || tag === "ol") {
    const start = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
    const item = start?.closest("li");
    return item && surface.contains(item) ? (item as HTMLElement) : null;
  }
  return LINE_CHILD_TAGS.has(tag) ? (top as HTMLElement) : null;
}

/** The nearest checklist line around a node (inside the surface when one is given), or null. */
export function checklistLineOf(node: Node | null, surface?: HTMLElement): HTMLElement | null {
  const start = node && (node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement);
  const line = start?.closest("[data-zindle-todo]") as HTMLElement | null | undefined;
  if (!line) return null;
  if (surface && (line === surface || !surface.contains(line))) return null;
  return line;
}

function hasBoxChild(line: Element): boolean {
  return Array.from(line.children).some((child) => child.hasAttribute("data-zindle-todo-box"));
}

function caretToEnd(line: Node): void {
  const selection = line.ownerDocument?.getSelection();
  if (!selection || !line.ownerDocument) return;
  const range = line.ownerDocument.createRange();
  range.selectNodeContents(line);
  range.collapse(false);
  selection.removeAllRanges();
  selection.addRange(range);
}

export interface MarkResult {
  applied: boolean;
  reason: "created" | "already" | "converted" | "no-selection";
  line: HTMLElement | null;
}

/** Makes the caret line a checklist line (a new `div` when the caret is on no line). */
export function markChecklistLine(surface: HTMLElement): MarkResult {
  const doc = surface.ownerDocument;
  const selection = doc.getSelection();
  if (!selection) return { applied: false, reason: "no-selection", line: null };
  let range: Range;
  if (selection.rangeCount > 0 && surface.contains(selection.getRangeAt(0).startContainer)) {
    range = selection.getRangeAt(0);
  } else {
    range = doc.createRange();
    range.selectNodeContents(surface);
    range.collapse(false);
    selection.removeAllRanges();
    selection.addRange(range);
  }
  const start = range.startContainer;
  const line = caretLineOf(surface, start);
  if (!line) {
    const div = doc.createElement("div");
    let movedHoldsCaret = false;
    if (start.parentNode === surface) {
      const offset = range.startOffset;
      surface.insertBefore(div, start);
      div.appendChild(start);
      // Moving the node collapsed the selection onto the surface; put it back.
      const caret = doc.createRange();
      caret.setStart(start, offset);
      caret.collapse(true);
      selection.removeAllRanges();
      selection.addRange(caret);
      movedHoldsCaret = true;
    } else if (start === surface) {
      surface.insertBefore(div, surface.childNodes[range.startOffset] ?? null);
      div.appendChild(doc.createElement("br"));
    } else {
      start.parentNode?.insertBefore(div, start);
      div.appendChild(doc.createElement("br"));
    }
    div.setAttribute("data-zindle-todo", "true");
    div.setAttribute("data-checked", "false");
    div.insertBefore(createTodoBox(doc), div.firstChild);
    if (!movedHoldsCaret) caretToEnd(div);
    return { applied: true, reason: "created", line: div };
  }
  const already = line.hasAttribute("data-zindle-todo");
  line.setAttribute("data-zindle-todo", "true");
  if (!line.hasAttribute("data-checked")) line.setAttribute("data-checked", "false");
  if (!hasBoxChild(line)) line.insertBefore(createTodoBox(doc), line.firstChild);
  if (already || start === line) caretToEnd(line);
  return { applied: true, reason: already ? "already" : "converted", line };
}

/** Turns a checklist line back into a plain line (its text stays); false when it is none. */
export function removeChecklistMark(line: HTMLElement): boolean {
  if (!line.hasAttribute("data-zindle-todo")) return false;
  for (const box of Array.from(line.querySelectorAll("[data-zindle-todo-box]"))) {
    if (box.parentElement?.closest("[data-zindle-todo]") === line) box.remove();
  }
  line.removeAttribute("data-zindle-todo");
  line.removeAttribute("data-checked");
  return true;
}

export interface ToggleResult {
  action: "removed" | "created" | "added" | "none";
  line: HTMLElement | null;
}

/** Removes the mark of the checklist line at the caret, or marks the caret line. */
export function toggleChecklistAtCaret(surface: HTMLElement): ToggleResult {
  const selection = surface.ownerDocument.getSelection();
  const start = selection && selection.rangeCount > 0 ? selection.getRangeAt(0).startContainer : null;
  const current = start && surface.contains(start) ? checklistLineOf(start, surface) : null;
  if (current) {
    removeChecklistMark(current);
    return { action: "removed", line: current };
  }
  const marked = markChecklistLine(surface);
  if (!marked.applied) return { action: "none", line: null };
  return { action: marked.reason === "created" ? "created" : "added", line: marked.line };
}

/**
 * Makes every tick box under `root` not editable again. The desktop web view's
 * insertHTML drops `contenteditable` from the markup it inserts, and an editable box
 * takes the caret and what is typed next.
 */
export function keepTickBoxesUneditable(root: HTMLElement): void {
  for (const box of Array.from(root.querySelectorAll("[data-zindle-todo-box]"))) {
    if (box.getAttribute("contenteditable") !== "false") box.setAttribute("contenteditable", "false");
  }
}

/** A new empty checklist line of the same tag right after a line; the caret goes into it. */
export function insertChecklistLineAfter(line: HTMLElement): HTMLElement {
  const doc = line.ownerDocument;
  const next = doc.createElement(line.tagName.toLowerCase());
  next.setAttribute("data-zindle-todo", "true");
  next.setAttribute("data-checked", "false");
  next.appendChild(createTodoBox(doc));
  next.appendChild(doc.createElement("br"));
  line.after(next);
  caretToEnd(next);
  return next;
}

/** Flips the ticked state of the checklist line around a node; the line, or null. */
export function toggleChecked(node: Node): HTMLElement | null {
  const line = checklistLineOf(node);
  if (!line) return null;
  line.setAttribute("data-checked", line.getAttribute("data-checked") === "true" ? "false" : "true");
  return line;
}

/** Whether a line has no content: blank text and no image, table or rule. */
export function isEmptyLine(line: Element): boolean {
  return !line.querySelector("img, table, hr") && isBlankText(line.textContent ?? "");
}

/** Whether nothing but tick boxes lies between the start of a line and a collapsed caret. */
export function onlyBoxesBeforeCaret(line: HTMLElement, range: Range): boolean {
  const before = line.ownerDocument.createRange();
  before.selectNodeContents(line);
  before.setEnd(range.startContainer, range.startOffset);
  const fragment = before.cloneContents();
  if ((fragment.textContent ?? "") !== "") return false;
  // Elements around the caret are cloned as empty shells; only content counts.
  const onlyBoxes = (parent: Node): boolean =>
    Array.from(parent.childNodes).every((child) => {
      if (child.nodeType === Node.TEXT_NODE) return (child.textContent ?? "") === "";
      if (child.nodeType !== Node.ELEMENT_NODE) return true;
      const element = child as Element;
      if (element.hasAttribute("data-zindle-todo-box")) return true;
      if (CONTENT_LEAVES.has(tagOf(element))) return false;
      return onlyBoxes(element);
    });
  return onlyBoxes(fragment);
}
