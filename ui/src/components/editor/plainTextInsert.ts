// Plain text inserted into a rich-text surface without the editing engine: its lines
// become text nodes joined by line breaks, put at the caret with one range operation.
// Text nodes carry no markup, so nothing needs cleaning; the engine's own insertion
// (which sanitises, then rebuilds and restyles every node) takes minutes over megabytes.
// Many lines go into paragraphs of LINES_PER_BLOCK lines each: the engine lays out and
// edits a paragraph as a whole, so one paragraph of megabytes makes each later
// keystroke in it cost a large part of a second.

/** Plain text at or above this many characters is inserted as nodes, not through the engine. */
export const LARGE_PLAIN_TEXT = 64 * 1024;

/** The most lines an inserted paragraph holds. */
export const LINES_PER_BLOCK = 128;

/** The text's lines as text nodes separated by `<br>` (CR LF and CR count as line ends). */
export function plainTextFragment(text: string | readonly string[]): DocumentFragment {
  const fragment = document.createDocumentFragment();
  const lines = typeof text === "string" ? splitLines(text) : text;
  lines.forEach((line, index) => {
    if (index > 0) fragment.appendChild(document.createElement("br"));
    if (line !== "") fragment.appendChild(document.createTextNode(line));
  });
  return fragment;
}

const splitLines = (text: string) => text.split(/\r\n|\r|\n/);

/**
 * Replaces `range` (or, when it does not lie in the surface, the surface's end) with
 * the text's lines and leaves the caret after them.
 */
export function insertPlainTextAt(surface: HTMLElement, range: Range | null, text: string): void {
  const at = document.createRange();
  if (range && surface.contains(range.startContainer) && surface.contains(range.endContainer)) {
    at.setStart(range.startContainer, range.startOffset);
    at.setEnd(range.endContainer, range.endOffset);
    at.deleteContents();
  } else {
    at.selectNodeContents(surface);
    at.collapse(false);
  }
  const lines = splitLines(text);
  const caret = lines.length > LINES_PER_BLOCK ? insertAsParagraphs(surface, at, lines) : insertInline(at, lines);
  if (!caret) return;
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(caret);
}

function insertInline(at: Range, lines: readonly string[]): Range | null {
  const fragment = plainTextFragment(lines);
  const last = fragment.lastChild;
  if (!last) return null;
  at.insertNode(fragment);
  return caretAfter(last, null);
}

const NOT_INLINE = /^(P|DIV|LI|UL|OL|TABLE|TBODY|THEAD|TR|TD|TH|BLOCKQUOTE|PRE|H[1-6])$/;

/** The caret's paragraph when it may be split into more like it: a plain line straight in the surface. */
function paragraphAt(surface: HTMLElement, node: Node): HTMLElement | null {
  let top: Node = node;
  while (top.parentNode && top.parentNode !== surface) {
    if (top !== node && top instanceof HTMLElement && NOT_INLINE.test(top.tagName)) return null;
    top = top.parentNode;
  }
  if (top.parentNode !== surface || !(top instanceof HTMLElement)) return null;
  if (!/^(P|DIV)$/.test(top.tagName) || top.hasAttribute("data-zindle-todo")) return null;
  return top;
}

function paragraph(like: HTMLElement | null, lines: readonly string[]): HTMLElement {
  const block = document.createElement(like ? like.tagName.toLowerCase() : "div");
  const style = like?.getAttribute("style");
  if (style) block.setAttribute("style", style);
  block.appendChild(plainTextFragment(lines));
  return block;
}

function groupsOf(lines: readonly string[]): string[][] {
  const groups: string[][] = [];
  for (let i = 0; i < lines.length; i += LINES_PER_BLOCK) groups.push(lines.slice(i, i + LINES_PER_BLOCK));
  return groups;
}

/** A paragraph that would show no line, or hide its empty last one, gets a break that shows it. */
function showLastLine(block: HTMLElement): void {
  if (!block.lastChild || block.lastChild instanceof HTMLBRElement) block.appendChild(document.createElement("br"));
}

function caretAfter(node: Node | null, block: HTMLElement | null): Range {
  const caret = document.createRange();
  if (node) caret.setStartAfter(node);
  else caret.setStart(block!, 0);
  caret.collapse(true);
  return caret;
}

/**
 * Puts the lines in as paragraphs: the first group ends the caret's paragraph, the
 * last one starts a paragraph that goes on with what followed the caret. Straight in
 * the surface each group is a paragraph; elsewhere (a list item, a table cell, a
 * checklist line) the lines go in inline.
 */
function insertAsParagraphs(surface: HTMLElement, at: Range, lines: readonly string[]): Range | null {
  const groups = groupsOf(lines);
  const block = paragraphAt(surface, at.startContainer);
  if (!block) {
    if (at.startContainer !== surface && at.startContainer.parentNode !== surface) return insertInline(at, lines);
    const fragment = document.createDocumentFragment();
    for (const group of groups) fragment.appendChild(paragraph(null, group));
    const last = fragment.lastChild as HTMLElement;
    const end = last.lastChild;
    at.insertNode(fragment);
    showLastLine(last);
    return caretAfter(end, last);
  }
  const tail = document.createRange();
  tail.setStart(at.startContainer, at.startOffset);
  tail.setEnd(block, block.childNodes.length);
  const rest = tail.extractContents();
  rest.normalize();
  block.appendChild(plainTextFragment(groups[0]));
  let last: HTMLElement = block;
  for (const group of groups.slice(1)) {
    const next = paragraph(block, group);
    last.after(next);
    last = next;
  }
  const end = last.lastChild;
  last.appendChild(rest);
  block.normalize();
  if (!block.firstChild) block.appendChild(document.createElement("br"));
  showLastLine(last);
  return caretAfter(end, last);
}
