// The marks of the in-note search: `mark` elements with `data-search-mark` wrapped
// around the matches inside an editor element, and the same matching for the list's
// highlighted titles. The marks are display only; `stripSearchMarks` takes them out
// of the HTML an editor reports before it is stored.

export const MAX_SEARCH_MARKS = 500;

const CURRENT_BG = "var(--color-search-current, #ffd54d)";
const HIT_BG = "var(--color-search-hit, #ffe9a8)";

function marksOf(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>('mark[data-search-mark="true"]'));
}

function paint(marks: HTMLElement[], current: number): void {
  marks.forEach((mark, i) => {
    mark.style.background = i === current ? CURRENT_BG : HIT_BG;
    mark.style.color = "inherit";
    mark.style.borderRadius = "2px";
  });
}

function scrollToMiddle(el: HTMLElement): void {
  if (typeof el.scrollIntoView === "function") el.scrollIntoView({ block: "center", behavior: "smooth" });
}

/**
 * The text in lower case with each character at its own offset: a character whose
 * lower case is longer or shorter ("İ" gives two units) stays as it is, so an index
 * found in the result is an index into the text.
 */
function lowerInPlace(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = "";
  for (const ch of text) {
    const l = ch.toLowerCase();
    out += l.length === ch.length ? l : ch;
  }
  return out;
}

/** Replaces every mark by its text and joins the text nodes it split. */
export function clearSearchMarks(root: Element): void {
  const parents = new Set<Node>();
  for (const mark of marksOf(root)) {
    const parent = mark.parentNode;
    if (!parent) continue;
    parent.replaceChild(document.createTextNode(mark.textContent ?? ""), mark);
    parents.add(parent);
  }
  for (const parent of parents) if (root === parent || root.contains(parent)) parent.normalize();
}

/** Marks the case-insensitive matches of the trimmed query inside single text nodes; returns their number. */
export function markSearchHits(root: Element, query: string): number {
  clearSearchMarks(root);
  const q = lowerInPlace(query.trim());
  if (!q) return 0;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);

  let count = 0;
  for (const start of nodes) {
    let node: Text | null = start;
    let from = 0;
    while (node && count < MAX_SEARCH_MARKS) {
      const index = lowerInPlace(node.data ?? "").indexOf(q, from);
      if (index < 0) break;
      const mark = document.createElement("mark");
      mark.setAttribute("data-search-mark", "true");
      try {
        const range = document.createRange();
        range.setStart(node, index);
        range.setEnd(node, index + q.length);
        range.surroundContents(mark);
      } catch {
        from = index + 1;
        continue;
      }
      count += 1;
      const next: ChildNode | null = mark.nextSibling;
      node = next && next.nodeType === Node.TEXT_NODE ? (next as Text) : null;
      from = 0;
    }
    if (count >= MAX_SEARCH_MARKS) break;
  }
  const marks = marksOf(root);
  paint(marks, 0);
  if (marks[0]) scrollToMiddle(marks[0]);
  return marks.length;
}

/** Makes the mark at `wanted` (modulo their number) current and puts the caret after it; returns its index. */
export function stepSearchHit(root: HTMLElement, wanted: number): number {
  const marks = marksOf(root);
  if (marks.length === 0) return 0;
  const index = ((wanted % marks.length) + marks.length) % marks.length;
  paint(marks, index);
  const mark = marks[index];
  if (root.isContentEditable || root.getAttribute("contenteditable") === "true") {
    root.focus({ preventScroll: true });
    const selection = window.getSelection();
    if (selection) {
      const range = document.createRange();
      range.setStartAfter(mark);
      range.collapse(true);
      selection.removeAllRanges();
      selection.addRange(range);
    }
  }
  scrollToMiddle(mark);
  return index;
}

/**
 * The HTML without the search marks: opening marks with `data-search-mark` and the
 * closing tags that end them. The note's own `mark` highlights keep both tags.
 */
export function stripSearchMarks(html: string): string {
  const open: boolean[] = [];
  return html.replace(/<(\/?)mark\b[^>]*>/gi, (tag: string, closing: string) => {
    if (closing) return open.pop() ? "" : tag;
    const search = /\bdata-search-mark\b/i.test(tag);
    open.push(search);
    return search ? "" : tag;
  });
}

export interface HighlightPiece {
  text: string;
  match: boolean;
}

/** The text cut into plain pieces and case-insensitive matches of the trimmed query, left to right. */
export function highlightMatches(text: string, query: string): HighlightPiece[] {
  const q = lowerInPlace(query.trim());
  if (!q) return [{ text, match: false }];
  const lower = lowerInPlace(text);
  const pieces: HighlightPiece[] = [];
  let at = 0;
  for (let i = lower.indexOf(q); i >= 0; i = lower.indexOf(q, at)) {
    if (i > at) pieces.push({ text: text.slice(at, i), match: false });
    pieces.push({ text: text.slice(i, i + q.length), match: true });
    at = i + q.length;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at), match: false });
  return pieces;
}
