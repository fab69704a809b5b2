// What enters a rich-text note from the clipboard: foreign HTML reduced to the note
// dialect (known tags, palette colours, preset sizes, alignment, checklist lines and
// note images; everything else degrades to its text), and plain text turned into
// line-broken HTML. Parsing uses an inert DOMParser document.

import {
  TEXT_PALETTE,
  createTodoBox,
  escapeHtmlText,
  isBlankText,
  paletteColor,
  presetWithin,
} from "./noteDialect";
import { isAllowedImageSrc } from "./noteSanitizer";

const DROP = new Set([
  "script",
  "style",
  "meta",
  "link",
  "title",
  "head",
  "base",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "param",
  "svg",
  "canvas",
  "video",
  "audio",
  "source",
  "track",
  "map",
  "area",
  "form",
  "input",
  "button",
  "select",
  "option",
  "optgroup",
  "textarea",
  "label",
  "noscript",
  "template",
  "col",
  "colgroup",
]);

const KEEP = new Set([
  "b",
  "strong",
  "i",
  "em",
  "u",
  "s",
  "strike",
  "del",
  "sub",
  "sup",
  "br",
  "div",
  "p",
  "span",
  "font",
  "ul",
  "ol",
  "li",
  "hr",
  "img",
  "blockquote",
]);

interface Declaration {
  property: string;
  value: string;
}

function declarations(style: string | null): Declaration[] {
  if (!style) return [];
  return style
    .split(";")
    .map((part) => {
      const colon = part.indexOf(":");
      return colon > 0
        ? { property: part.slice(0, colon).trim().toLowerCase(), value: part.slice(colon + 1).trim() }
        : { property: "", value: "" };
    })
    .filter((d) => d.property !== "");
}

function cancelsItself(tag: string, style: string | null): boolean {
  if (!style) return false;
  const compact = style.toLowerCase().replace(/\s/g, "");
  const has = (property: string, values: string[]) => values.some((v) => compact.includes(`${property}:${v}`));
  switch (tag) {
    case "b":
    case "strong":
      return has("font-weight", ["normal", "400", "inherit"]);
    case "i":
    case "em":
      return has("font-style", ["normal", "inherit"]);
    case "u":
    case "s":
    case "strike":
    case "del":
      return has("text-decoration", ["none", "inherit"]);
    default:
      return false;
  }
}

// A size within half a pixel of a preset is written as that preset (14.5 is 14, not 15).
function sizeStyle(value: string): string | undefined {
  const preset = presetWithin(Number.parseFloat(value));
  return preset ? `font-size: ${preset.px}px` : undefined;
}

function colorStyle(value: string): string | undefined {
  const color = paletteColor(value, TEXT_PALETTE);
  return color ? `color: ${color}` : undefined;
}

function cleanChildren(source: Node, doc: Document): Node[] {
  const out: Node[] = [];
  source.childNodes.forEach((child) => out.push(...cleanNode(child, doc)));
  return out;
}

function withChildren(element: Element, source: Node, doc: Document): Node[] {
  for (const child of cleanChildren(source, doc)) element.appendChild(child);
  return [element];
}

// Elements that start and end a line where pasted HTML is laid out.
const LINE_BLOCKS = new Set([
  "address",
  "article",
  "aside",
  "blockquote",
  "body",
  "caption",
  "dd",
  "div",
  "dl",
  "dt",
  "figcaption",
  "figure",
  "footer",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "header",
  "hr",
  "html",
  "li",
  "main",
  "nav",
  "ol",
  "p",
  "pre",
  "section",
  "table",
  "tbody",
  "td",
  "tfoot",
  "th",
  "thead",
  "tr",
  "ul",
]);

const tagName = (node: Node) => (node.nodeType === Node.ELEMENT_NODE ? (node as Element).tagName.toLowerCase() : "");

/** How the source lays out a text node's white space: as written, lines kept, or collapsed. */
function whiteSpaceOf(text: Node): "kept" | "lines" | "collapsed" {
  for (let element = text.parentElement; element; element = element.parentElement) {
    if (element.tagName.toLowerCase() === "pre") return "kept";
    const rule = declarations(element.getAttribute("style")).find((d) => d.property === "white-space");
    if (!rule) continue;
    const value = rule.value.toLowerCase();
    if (value === "pre-line") return "lines";
    return value.startsWith("pre") || value === "break-spaces" ? "kept" : "collapsed";
  }
  return "collapsed";
}

/** The node next to `node` in a direction that shows something; null at the edge of its line block. */
function shownNeighbour(node: Node, direction: "previousSibling" | "nextSibling"): Node | null {
  for (let at: Node = node; ; ) {
    let next = at[direction];
    while (next && (next.nodeType === Node.COMMENT_NODE || DROP.has(tagName(next)))) next = next[direction];
    if (next) return next;
    const parent = at.parentNode;
    if (!parent || LINE_BLOCKS.has(tagName(parent))) return null;
    at = parent;
  }
}

const endsLine = (node: Node | null) => node === null || LINE_BLOCKS.has(tagName(node)) || tagName(node) === "br";

/**
 * A text node's text as the source showed it. Outside `pre` and white-space styles that
 * keep it, HTML's own white space (source line breaks, indentation, runs of blanks) shows
 * as one blank and nothing at the start or end of a line; the surface keeps every blank
 * and line break it is given, so the text is written that way. No-break spaces stay.
 */
function pastedText(text: Node): { text: string; collapsed: boolean } {
  const raw = text.textContent ?? "";
  const mode = whiteSpaceOf(text);
  if (mode === "kept") return { text: raw, collapsed: false };
  if (mode === "lines") return { text: raw.replace(/[ \t\f]+/g, " "), collapsed: false };
  let shown = raw.replace(/[ \t\n\r\f]+/g, " ");
  if (endsLine(shownNeighbour(text, "previousSibling"))) shown = shown.replace(/^ /, "");
  if (endsLine(shownNeighbour(text, "nextSibling"))) shown = shown.replace(/ $/, "");
  return { text: shown, collapsed: true };
}

// The cleaned text nodes whose white space was collapsed (see joinBlanks).
const collapsedTexts = new WeakSet<Node>();

const CLEAN_LINE_BLOCKS = new Set(["p", "div", "li", "ul", "ol", "blockquote", "hr", "br"]);

/**
 * A collapsed text's leading blank goes where the text before it on its line already ends
 * with one ("a <b> b</b>" shows one blank, as on its page).
 */
function joinBlanks(container: Element): void {
  const walker = container.ownerDocument.createTreeWalker(container, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  let afterBlank = true;
  const emptied: Node[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      const tag = tagName(node);
      if (CLEAN_LINE_BLOCKS.has(tag)) afterBlank = true;
      else if (tag === "img") afterBlank = false;
      continue;
    }
    let text = node.nodeValue ?? "";
    if (afterBlank && collapsedTexts.has(node) && text.startsWith(" ")) {
      text = text.slice(1);
      node.nodeValue = text;
      if (text === "") emptied.push(node);
    }
    // Only a collapsed blank takes in the next one; a no-break or kept blank does not.
    if (text !== "") afterBlank = collapsedTexts.has(node) && text.endsWith(" ");
  }
  for (const node of emptied) node.parentNode?.removeChild(node);
}

function cleanNode(node: Node, doc: Document): Node[] {
  if (node.nodeType === Node.TEXT_NODE) {
    const { text, collapsed } = pastedText(node);
    if (text === "") return [];
    const made = doc.createTextNode(text);
    if (collapsed) collapsedTexts.add(made);
    return [made];
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return [];
  const source = node as Element;
  const tag = source.tagName.toLowerCase();
  if (DROP.has(tag)) return [];
  if (tag === "pre") {
    const out: Node[] = [];
    source.childNodes.forEach((child) => {
      if (child.nodeType !== Node.TEXT_NODE) {
        out.push(...cleanNode(child, doc));
        return;
      }
      const pieces = (child.textContent ?? "").split("\n");
      pieces.forEach((piece, i) => {
        if (i > 0) out.push(doc.createElement("br"));
        if (piece !== "") out.push(doc.createTextNode(piece));
      });
    });
    return out;
  }
  if (!KEEP.has(tag) || cancelsItself(tag, source.getAttribute("style"))) return cleanChildren(source, doc);

  switch (tag) {
    case "img": {
      const stored = (source.getAttribute("data-zindle-image") ?? "").trim();
      const rawSrc = source.getAttribute("src") ?? "";
      const src = rawSrc.replace(/\\/g, "/").trim();
      const noteImage = stored !== "" || /^images\//i.test(src) || src.includes("/images/");
      if (!noteImage) return [];
      const path = stored !== "" ? stored : src;
      // A "note image" whose path could run script is no note image. An address the
      // surface would not load (a desktop window's own, as its copy writes it) gives way
      // to the path, which the editor shows like any stored picture.
      if (!isAllowedImageSrc(path)) return [];
      const shown = rawSrc !== "" && isAllowedImageSrc(rawSrc) ? rawSrc : path;
      const img = doc.createElement("img");
      img.setAttribute("data-zindle-image", path);
      img.setAttribute("src", shown);
      const alt = source.getAttribute("alt");
      if (alt !== null) img.setAttribute("alt", alt);
      return [img];
    }
    case "font": {
      const styles = [colorStyle(source.getAttribute("color") ?? ""), sizeStyle(source.getAttribute("size") ?? "")].filter(
        (s): s is string => s !== undefined,
      );
      if (styles.length === 0) return cleanChildren(source, doc);
      const span = doc.createElement("span");
      span.setAttribute("style", styles.join("; "));
      return withChildren(span, source, doc);
    }
    case "span": {
      if (source.hasAttribute("data-zindle-todo-box")) return [createTodoBox(doc)];
      let color: string | undefined;
      let size: string | undefined;
      for (const d of declarations(source.getAttribute("style"))) {
        if (d.property === "color" && color === undefined) color = colorStyle(d.value);
        if (d.property === "font-size" && size === undefined) size = sizeStyle(d.value);
      }
      const styles = [color, size].filter((s): s is string => s !== undefined);
      if (styles.length === 0) return cleanChildren(source, doc);
      const span = doc.createElement("span");
      span.setAttribute("style", styles.join("; "));
      return withChildren(span, source, doc);
    }
    case "div":
    case "p":
    case "li": {
      const element = doc.createElement(tag);
      const align = declarations(source.getAttribute("style")).find(
        (d) => d.property === "text-align" && ["left", "center", "right"].includes(d.value.toLowerCase()),
      );
      if (align) element.setAttribute("style", `text-align: ${align.value.toLowerCase()}`);
      if (source.hasAttribute("data-zindle-todo")) {
        element.setAttribute("data-zindle-todo", "true");
        element.setAttribute("data-checked", source.getAttribute("data-checked") === "true" ? "true" : "false");
        const hasBox = Array.from(source.children).some((child) => child.hasAttribute("data-zindle-todo-box"));
        if (!hasBox) element.appendChild(createTodoBox(doc));
      }
      return withChildren(element, source, doc);
    }
    default:
      return withChildren(doc.createElement(tag), source, doc);
  }
}

const EDGE_BLOCK_TAGS = new Set(["p", "div"]);

function isEmptyBlock(element: Element): boolean {
  if (!EDGE_BLOCK_TAGS.has(element.tagName.toLowerCase())) return false;
  if (element.querySelector("img, table, hr, video, audio, canvas")) return false;
  if (element.hasAttribute("data-zindle-todo") || element.querySelector("[data-zindle-todo]")) return false;
  return isBlankText(element.textContent ?? "");
}

function removeEmptyEdgeBlocks(container: Element): void {
  for (let pass = 0; pass < 50; pass += 1) {
    let removed = false;
    const first = container.firstElementChild;
    if (first && isEmptyBlock(first)) {
      first.remove();
      removed = true;
    }
    const last = container.lastElementChild;
    if (last && last !== first && isEmptyBlock(last)) {
      last.remove();
      removed = true;
    }
    if (!removed) return;
  }
}

function unwrapLonePlainBlock(container: Element): void {
  if (container.children.length !== 1) return;
  // Text beside the block is a line of its own (the first line of a note is such a text): two lines, not one.
  const textBeside = Array.from(container.childNodes).some(
    (node) => node.nodeType === Node.TEXT_NODE && !isBlankText(node.textContent ?? ""),
  );
  if (textBeside) return;
  const only = container.children[0];
  const tag = only.tagName.toLowerCase();
  if (tag !== "p" && tag !== "div") return;
  if (only.hasAttribute("style")) return;
  if (only.hasAttribute("data-zindle-todo") || only.querySelector("[data-zindle-todo]")) return;
  if (only.querySelector("p, div, ul, ol, table, h1, h2, h3, h4, blockquote, pre, br")) return;
  const children = Array.from(only.childNodes);
  only.remove();
  for (const child of children) container.appendChild(child);
}

/** Pasted HTML reduced to the note dialect; "" for blank input. */
export function cleanPastedHtml(html: string): string {
  if (html.trim() === "") return "";
  const doc = new DOMParser().parseFromString(html, "text/html");
  const container = doc.createElement("div");
  for (const node of cleanChildren(doc.body, doc)) container.appendChild(node);
  joinBlanks(container);
  removeEmptyEdgeBlocks(container);
  unwrapLonePlainBlock(container);
  removeEmptyEdgeBlocks(container);
  return container.innerHTML;
}

/** The part of clipboard data the paste reads. */
export interface ClipboardLike {
  readonly types: readonly string[];
  getData(type: string): string;
}

/** The HTML to insert for a paste, or undefined (the engine then pastes by itself). */
export function clipboardToNoteHtml(data: ClipboardLike | null | undefined): string | undefined {
  const content = clipboardToNoteContent(data);
  if (!content) return undefined;
  return "html" in content ? content.html : escapeHtmlText(content.text).replace(/\r?\n/g, "<br>");
}

/**
 * What a paste into a rich-text note inserts: the clipboard's HTML reduced to the note
 * dialect, else its plain text (line breaks kept, the outer blank lines dropped), else
 * undefined (nothing to insert by hand).
 */
export function clipboardToNoteContent(data: ClipboardLike | null | undefined): { html: string } | { text: string } | undefined {
  if (!data) return undefined;
  if (Array.from(data.types).includes("text/html")) {
    const cleaned = cleanPastedHtml(data.getData("text/html"))
      .replace(/^(?:\s|<br\s*\/?>)+/i, "")
      .replace(/(?:\s|<br\s*\/?>)+$/i, "");
    const text = cleaned
      .replace(/<br\s*\/?>/gi, "")
      .replace(/<[^>]*>/g, "")
      .replace(/&nbsp;/g, "");
    if (cleaned.includes("data-zindle-todo") || text.trim() !== "") return { html: cleaned };
  }
  const plain = data.getData("text/plain").replace(/^[\r\n]+|[\r\n]+$/g, "");
  if (plain.trim() === "") return undefined;
  return { text: plain };
}
