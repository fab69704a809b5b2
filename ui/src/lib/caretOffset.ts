// Caret positions of an editing surface as character offsets into its text, and the
// caret context (text around the caret) that finds the caret again after the note
// was reloaded with changed text. DOM only; no React.

/** The character offset of the caret (start of the first range) in the surface's text, or undefined. */
export function getCaretTextOffset(surface: HTMLElement): number | undefined {
  const selection = surface.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0) return undefined;
  const range = selection.getRangeAt(0);
  if (!surface.contains(range.startContainer)) return undefined;
  const before = surface.ownerDocument.createRange();
  before.selectNodeContents(surface);
  before.setEnd(range.startContainer, range.startOffset);
  return before.toString().length;
}

/** Places a collapsed caret at a character offset of the surface's text (past the end: at the end). */
export function setCaretTextOffset(surface: HTMLElement, offset: number): void {
  const doc = surface.ownerDocument;
  const selection = doc.getSelection();
  if (!selection) return;
  const range = doc.createRange();
  const walker = doc.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  let total = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (total + length >= offset) {
      range.setStart(node, Math.max(0, offset - total));
      range.collapse(true);
      selection.removeAllRanges();
      selection.addRange(range);
      return;
    }
    total += length;
  }
  range.selectNodeContents(surface);
  range.collapse(false);
  selection.removeAllRanges();
  selection.addRange(range);
}

export interface CaretContext {
  before: string;
  after: string;
  offset: number;
}

const CONTEXT_CHARS = 12;

/** Up to 12 characters before and after the caret and its offset; undefined when the caret is elsewhere. */
export function captureCaretContext(surface: HTMLElement): CaretContext | undefined {
  const offset = getCaretTextOffset(surface);
  if (offset === undefined) return undefined;
  const text = surface.textContent ?? "";
  return {
    before: text.slice(Math.max(0, offset - CONTEXT_CHARS), offset),
    after: text.slice(offset, offset + CONTEXT_CHARS),
    offset,
  };
}

/**
 * Where the caret of a context lies in a new text: the occurrence of before+after
 * nearest the old offset; else after the last occurrence of before; else at the first
 * occurrence of after; else undefined (the caller keeps the old offset).
 */
export function findCaretByContext(text: string, context: CaretContext): number | undefined {
  const { before, after, offset } = context;
  if (before !== "" && after !== "") {
    const needle = before + after;
    let best: number | undefined;
    for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
      const caret = at + before.length;
      if (best === undefined || Math.abs(caret - offset) < Math.abs(best - offset)) best = caret;
    }
    if (best !== undefined) return best;
  }
  if (before !== "") {
    const at = text.lastIndexOf(before);
    if (at >= 0) return at + before.length;
  }
  if (after !== "") {
    const at = text.indexOf(after);
    if (at >= 0) return at;
  }
  return undefined;
}
