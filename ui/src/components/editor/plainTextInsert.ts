// Plain text and big markup inserted into a rich-text surface without the editing
// engine, put at the caret with range operations. Plain text lines become text nodes
// joined by line breaks; text nodes carry no markup, so nothing needs cleaning. Markup
// comes already cleaned (`sanitizeNoteHtml`) and is parsed inert. The engine's own
// insertion rebuilds and restyles every node and takes minutes over megabytes; inside a
// paragraph it moves the pasted paragraphs one by one, which grows with the square of
// their number (a thousand take seconds). What goes in this way is not one step of the
// undo history.
// Many lines go into paragraphs of LINES_PER_BLOCK lines each: the engine lays out and
// edits a paragraph as a whole, so one paragraph of megabytes makes each later
// keystroke in it cost a large part of a second.

/** Plain text at or above this many characters is inserted as nodes, not through the engine. */
export const LARGE_PLAIN_TEXT = 64 * 1024;

/** Markup at or above this many characters is inserted as nodes, not through the engine. */
export const LARGE_MARKUP = 64 * 1024;

/** Markup of more blocks than this at its top is inserted as nodes too. */
export const MANY_BLOCKS = 100;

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
  const at = placeIn(surface, range);
  at.deleteContents();
  const lines = splitLines(text);
  const caret = lines.length > LINES_PER_BLOCK ? insertAsParagraphs(surface, at, lines) : insertInline(at, lines);
  if (caret) selectCaret(caret);
}

/** A copy of `range` when it lies in the surface, else the surface's end. */
function placeIn(surface: HTMLElement, range: Range | null): Range {
  const at = document.createRange();
  if (range && surface.contains(range.startContainer) && surface.contains(range.endContainer)) {
    at.setStart(range.startContainer, range.startOffset);
    at.setEnd(range.endContainer, range.endOffset);
  } else {
    at.selectNodeContents(surface);
    at.collapse(false);
  }
  return at;
}

function selectCaret(caret: Range): void {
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

const BLOCK = /^(P|DIV|LI|UL|OL|TABLE|BLOCKQUOTE|PRE|H[1-6]|HR)$/;

const isBlock = (node: Node) => node instanceof HTMLElement && BLOCK.test(node.tagName);

/**
 * Cleaned markup parsed inert, when it is too big for the engine to insert in good
 * time (LARGE_MARKUP characters, or more than MANY_BLOCKS blocks at its top); else null.
 */
export function largeMarkupFragment(html: string): DocumentFragment | null {
  const template = document.createElement("template");
  template.innerHTML = html;
  if (html.length >= LARGE_MARKUP) return template.content;
  let blocks = 0;
  for (const child of Array.from(template.content.children)) if (isBlock(child) && ++blocks > MANY_BLOCKS) return template.content;
  return null;
}

/** Whether a node holds something a line shows: text, a picture, a rule or a table. */
function showsSomething(node: Node): boolean {
  if (node.nodeType === Node.TEXT_NODE) return (node as Text).data !== "";
  if (node instanceof HTMLImageElement || node instanceof HTMLHRElement || node instanceof HTMLTableElement) return true;
  return Array.from(node.childNodes).some(showsSomething);
}

/** A pasted block whose text may join the line it lands in: a plain line. */
const isPlainLine = (node: Node | undefined): node is HTMLElement =>
  node instanceof HTMLElement && /^(P|DIV)$/.test(node.tagName) && !node.hasAttribute("data-zindle-todo");

function moveChildren(from: Node, to: Node): Node | null {
  const last = from.lastChild;
  while (from.firstChild) to.appendChild(from.firstChild);
  return last;
}

/**
 * Replaces `range` (or, when it does not lie in the surface, the surface's end) with the
 * fragment's nodes and leaves the caret after them, as the engine's insertion does. Inline
 * markup goes in at the caret. Blocks split the caret's line: inline markup before the
 * first block, or else a first block that is a plain line, ends that line; inline markup
 * after the last block, or else a last block that is a plain line, starts the line that
 * goes on with what followed the caret, in the caret's line's kind of block. Returns
 * false, with nothing changed, where blocks cannot go in this way (a list item, a
 * checklist line, a table cell, a line in a quote): the engine inserts them there.
 */
export function insertMarkupAt(surface: HTMLElement, range: Range | null, fragment: DocumentFragment): boolean {
  const at = placeIn(surface, range);
  const nodes = Array.from(fragment.childNodes);
  const start = at.startContainer;
  const hasBlocks = nodes.some(isBlock);
  const betweenBlocks = start === surface || (start.nodeType === Node.TEXT_NODE && start.parentNode === surface);
  const line = hasBlocks && !betweenBlocks ? paragraphAt(surface, start) : null;
  if (hasBlocks && !betweenBlocks && !line) return false;
  at.deleteContents();
  const last = nodes.at(-1);
  if (!last) return true;
  if (!line) {
    at.insertNode(fragment);
    selectCaret(caretAfter(last, null));
    return true;
  }
  const tail = document.createRange();
  tail.setStart(at.startContainer, at.startOffset);
  tail.setEnd(line, line.childNodes.length);
  const rest = tail.extractContents();

  let i = 0;
  let caretNode: Node | null = null;
  while (i < nodes.length && !isBlock(nodes[i])) caretNode = line.appendChild(nodes[i++]);
  if (i === 0 && isPlainLine(nodes[0])) caretNode = moveChildren(nodes[i++], line) ?? caretNode;
  let end = nodes.length;
  while (end > i && !isBlock(nodes[end - 1])) end--;
  let caret: Range;
  if (end === i) {
    // Nothing but inline markup left: it and the rest of the line stay in the line.
    for (const node of nodes.slice(i)) caretNode = line.appendChild(node);
    caret = caretAfter(caretNode, line);
    line.appendChild(rest);
  } else {
    const blocks = document.createDocumentFragment();
    for (const node of nodes.slice(i, end)) blocks.appendChild(node);
    let lastBlock = blocks.lastChild as HTMLElement;
    line.after(blocks);
    const trailing = nodes.slice(end);
    if (trailing.length > 0 || showsSomething(rest)) {
      const next = paragraph(line, []);
      let moved: Node | null = null;
      for (const node of trailing) moved = next.appendChild(node);
      if (trailing.length === 0 && isPlainLine(lastBlock)) {
        moved = moveChildren(lastBlock, next);
        const before = lastBlock.previousSibling as HTMLElement;
        lastBlock.remove();
        lastBlock = before;
      }
      caret = caretAfter(moved, next);
      next.appendChild(rest);
      if (!next.firstChild) next.appendChild(document.createElement("br"));
      lastBlock.after(next);
    } else if (/^(P|DIV|H[1-6]|BLOCKQUOTE|PRE)$/.test(lastBlock.tagName) && lastBlock.lastChild) {
      caret = document.createRange();
      caret.selectNodeContents(lastBlock);
      caret.collapse(false);
    } else {
      caret = caretAfter(lastBlock, null);
    }
    if (!showsSomething(line)) line.remove();
  }
  selectCaret(caret);
  return true;
}
