// Plain text inserted into a rich-text surface without the editing engine: its lines
// become text nodes joined by line breaks, put at the caret with one range operation.
// Text nodes carry no markup, so nothing needs cleaning; the engine's own insertion
// (which sanitises, then rebuilds and restyles every node) takes minutes over megabytes.

/** Plain text at or above this many characters is inserted as nodes, not through the engine. */
export const LARGE_PLAIN_TEXT = 64 * 1024;

/** The text's lines as text nodes separated by `<br>` (CR LF and CR count as line ends). */
export function plainTextFragment(text: string): DocumentFragment {
  const fragment = document.createDocumentFragment();
  text.split(/\r\n|\r|\n/).forEach((line, index) => {
    if (index > 0) fragment.appendChild(document.createElement("br"));
    if (line !== "") fragment.appendChild(document.createTextNode(line));
  });
  return fragment;
}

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
  const fragment = plainTextFragment(text);
  const last = fragment.lastChild;
  if (!last) return;
  at.insertNode(fragment);
  const caret = document.createRange();
  caret.setStartAfter(last);
  caret.collapse(true);
  const selection = document.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(caret);
}
