// Applying a newer version of the open rich-text note without disturbing the user:
// when the change is one span of text inside one text node, only that node's text is
// replaced and the caret moves with the text around it. Otherwise the caller applies
// the note whole and puts the caret back by its surrounding text.

import { getCaretTextOffset, setCaretTextOffset } from "./caretOffset";

export interface TextSpan {
  start: number;
  oldEnd: number;
  newEnd: number;
}

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The one span in which the texts differ, never splitting a surrogate pair; null when they are equal. */
export function changedSpan(oldText: string, newText: string): TextSpan | null {
  if (oldText === newText) return null;
  const max = Math.min(oldText.length, newText.length);
  let prefix = 0;
  while (prefix < max && oldText.charCodeAt(prefix) === newText.charCodeAt(prefix)) prefix += 1;
  if (prefix > 0 && isHigh(oldText.charCodeAt(prefix - 1))) prefix -= 1;
  let suffix = 0;
  const room = Math.min(oldText.length, newText.length) - prefix;
  while (
    suffix < room &&
    oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix)
  ) {
    suffix += 1;
  }
  if (suffix > 0 && isLow(oldText.charCodeAt(oldText.length - suffix))) suffix -= 1;
  return { start: prefix, oldEnd: oldText.length - suffix, newEnd: newText.length - suffix };
}

/** Where a caret at `offset` of the old text stands in the new text. */
export function moveCaret(offset: number, span: TextSpan): number {
  if (offset < span.start) return offset;
  if (offset <= span.oldEnd) return span.newEnd;
  return offset + (span.newEnd - span.oldEnd);
}

function textNodes(root: Node): Text[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const out: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n as Text);
  return out;
}

/** The text node holding character `offset` of the root's text (an offset at a node's end belongs to it). */
export function locateOffset(root: Node, offset: number): { node: Text; offset: number } | null {
  let seen = 0;
  for (const node of textNodes(root)) {
    const len = node.data.length;
    if (offset <= seen + len) return { node, offset: offset - seen };
    seen += len;
  }
  return null;
}

function htmlText(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content.textContent ?? "";
}

/**
 * Replaces the one changed span of text when it lies in a single text node and that
 * makes the element's text and HTML exactly the new ones; keeps the caret with the
 * text. Returns false, with the element unchanged, when the change needs a full apply.
 */
export function patchTextInPlace(root: HTMLElement, newHtml: string): boolean {
  const oldText = root.textContent ?? "";
  const newText = htmlText(newHtml);
  const span = changedSpan(oldText, newText);
  if (!span) return root.innerHTML === newHtml;
  const from = locateOffset(root, span.start);
  const to = locateOffset(root, span.oldEnd);
  if (!from || !to || from.node !== to.node) return false;
  const caret = getCaretTextOffset(root);
  const node = from.node;
  const previous = node.data;
  node.data = previous.slice(0, from.offset) + newText.slice(span.start, span.newEnd) + previous.slice(to.offset);
  if (root.textContent !== newText || root.innerHTML !== newHtml) {
    node.data = previous;
    return false;
  }
  if (caret !== undefined) setCaretTextOffset(root, moveCaret(caret, span));
  return true;
}
