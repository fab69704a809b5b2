// Collapsible URL links of rich-text notes: the two web-address grammars (the
// whole-surface one used on load and blur, the caret one used while typing), the
// link element and the linking passes over an editing surface. DOM only; no React.

import { getCaretTextOffset, setCaretTextOffset } from "./caretOffset";

const CANDIDATE = /https?:\/\/[^\s<>"'\u201c\u201d\u2018\u2019【】《》（）]+/g;
const TRAILING = /[.,;:!?，。；：！？、）)】》"'\u201d\u2019]+$/;
const LINKABLE = /^https?:\/\/[^\s/]/;

/** Whether an address may become a link: a scheme and at least one host character. */
export function isLinkableUrl(url: string): boolean {
  return LINKABLE.test(url);
}

export type UrlPiece = { kind: "text"; text: string } | { kind: "url"; url: string };

/**
 * A text split around its web addresses (whole-surface grammar): trailing punctuation
 * is cut from each candidate and stays as text; a candidate that fails the check
 * stays text whole. Adjacent text pieces are merged.
 */
export function splitUrlCandidates(text: string): UrlPiece[] {
  const pieces: UrlPiece[] = [];
  const pushText = (t: string) => {
    if (t === "") return;
    const last = pieces[pieces.length - 1];
    if (last && last.kind === "text") last.text += t;
    else pieces.push({ kind: "text", text: t });
  };
  let at = 0;
  for (const match of text.matchAll(CANDIDATE)) {
    const start = match.index ?? 0;
    pushText(text.slice(at, start));
    const candidate = match[0];
    const trailing = TRAILING.exec(candidate)?.[0] ?? "";
    const url = candidate.slice(0, candidate.length - trailing.length);
    if (isLinkableUrl(url)) {
      pieces.push({ kind: "url", url });
      pushText(trailing);
    } else {
      pushText(candidate);
    }
    at = start + candidate.length;
  }
  pushText(text.slice(at));
  return pieces;
}

/** Whether a text holds a whole-surface web address candidate. */
export function hasUrlCandidate(text: string): boolean {
  CANDIDATE.lastIndex = 0;
  const found = CANDIDATE.test(text);
  CANDIDATE.lastIndex = 0;
  return found;
}

const SEP = "\\s\\u4e00-\\u9fff\\u3000-\\u303f\\uff00-\\uffef";
const TYPED_AFTER_INPUT = new RegExp(`(https?:\\/\\/[^${SEP}]+)[${SEP}]+$`);
const TYPED_ON_ENTER = new RegExp(`(https?:\\/\\/[^${SEP}]+)$`);

/**
 * The address that ends the text before the caret (caret grammar): after an input it
 * must be followed by one or more separators, on Enter it must end the text. Answers
 * its start and text, or undefined.
 */
export function typedUrlBeforeCaret(textBefore: string, onEnter: boolean): { start: number; url: string } | undefined {
  const match = (onEnter ? TYPED_ON_ENTER : TYPED_AFTER_INPUT).exec(textBefore);
  if (!match || !isLinkableUrl(match[1])) return undefined;
  return { start: match.index, url: match[1] };
}

/** A collapsed URL link element. */
export function createUrlLink(doc: Document, url: string, label: string): HTMLAnchorElement {
  const link = doc.createElement("a");
  link.setAttribute("data-zindle-url", url);
  link.setAttribute("data-expanded", "false");
  link.setAttribute("href", url);
  link.setAttribute("title", url);
  link.textContent = label;
  return link;
}

/** The URL of a collapsible link, or undefined for an ordinary link. */
export function urlLinkTarget(link: Element): string | undefined {
  const url = link.getAttribute("data-zindle-url");
  return url && url.trim() !== "" ? url : undefined;
}

export function isUrlLinkExpanded(link: Element): boolean {
  return link.getAttribute("data-expanded") === "true";
}

/** Shows a collapsible link's URL (expanded) or the label; false for an ordinary link. */
export function setUrlLinkExpanded(link: Element, expanded: boolean, label: string): boolean {
  const url = urlLinkTarget(link);
  if (url === undefined) return false;
  link.setAttribute("data-expanded", expanded ? "true" : "false");
  link.textContent = expanded ? url : label;
  return true;
}

function excluded(node: Node, surface: HTMLElement): boolean {
  for (let el = node.parentElement; el && el !== surface; el = el.parentElement) {
    if (el.tagName === "A" || el.hasAttribute("data-search-mark")) return true;
  }
  return false;
}

/** Links every bare web address of the surface; true when any text node held a candidate. */
export function linkifyUrls(surface: HTMLElement, label: string): boolean {
  const doc = surface.ownerDocument;
  const walker = doc.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? "";
    if (node.parentElement && text !== "" && !excluded(node, surface) && hasUrlCandidate(text)) nodes.push(node as Text);
  }
  if (nodes.length === 0) return false;
  for (const node of nodes) {
    const pieces = splitUrlCandidates(node.textContent ?? "");
    const fragment = doc.createDocumentFragment();
    for (const piece of pieces) {
      fragment.appendChild(piece.kind === "text" ? doc.createTextNode(piece.text) : createUrlLink(doc, piece.url, label));
    }
    node.replaceWith(fragment);
  }
  return true;
}

/**
 * Links the address typed just before a collapsed caret (after an input, or on
 * Enter) and moves the caret by the change in length; true when a link was made.
 */
export function linkUrlAtCaret(surface: HTMLElement, label: string, onEnter: boolean): boolean {
  const doc = surface.ownerDocument;
  const selection = doc.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const range = selection.getRangeAt(0);
  const node = range.startContainer;
  if (node.nodeType !== Node.TEXT_NODE || !surface.contains(node) || excluded(node, surface)) return false;
  const before = (node.textContent ?? "").slice(0, range.startOffset);
  const found = typedUrlBeforeCaret(before, onEnter);
  if (!found) return false;
  const caret = getCaretTextOffset(surface) ?? 0;
  const text = node as Text;
  const rest = text.splitText(found.start);
  rest.splitText(found.url.length);
  rest.replaceWith(createUrlLink(doc, found.url, label));
  setCaretTextOffset(surface, caret - found.url.length + label.length);
  return true;
}
