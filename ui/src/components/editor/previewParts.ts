// A long Markdown source cut into parts that render alone as they render together,
// so that the preview parses again only the parts a change touched. A part starts at
// a heading written at the start of a line (`# ...` to `###### ...`) outside fenced
// code, formula blocks and HTML blocks: nothing before such a line can reach past it.
// Sources whose meaning crosses parts are not cut: link and footnote definitions
// (which any part may use) and raw HTML other than pictures and breaks (whose tags may
// open in one part and close in another). Opening tags that the HTML parser takes as
// ordinary elements and the preview's sanitiser takes away (keeping their content),
// such as `<tag>` in a pasted log, do not stop the cuts: wherever such an element ends,
// what shows is its content alone.
//
// A long paragraph (a pasted log, a text without blank lines) is cut too, between two
// of its lines: the GFM parser's time grows with the square of a paragraph's length
// (half a minute for 2 MB, minutes for 5 MB, the whole window frozen meanwhile). Only a paragraph of plain lines that a blank line (or a
// heading, or the start) opens is cut, and not one that a setext underline makes a
// heading; the part after such a cut `continues` the paragraph, which the preview shows
// without a gap. An inline span (emphasis, code) that runs across the cut line ends there.
//
// A long table (its parse takes seconds for a megabyte) is cut between its rows likewise:
// a piece after a cut holds rows only and carries the table's header and delimiter lines
// (`tableHead`), which the preview renders it after and hides, so the pieces read as one
// table. Only a table that a blank line (or a heading, or the start) opens and whose rows
// are plain lines with pipes is cut; a line that is not such a row ends the cutting.

import { html } from "parse5";
import { previewSanitizeSchema } from "../../lib/markdownPreviewPlugins";

/** Sources shorter than this render as one part. */
export const PARTS_FROM_CHARS = 32 * 1024;

/**
 * A paragraph is cut into pieces of at most this many characters. The cuts fall where
 * the lines' own text says (PARAGRAPH_CUT_EVERY, after PARAGRAPH_PART_MIN_CHARS), not at
 * a count from the start: an edit then moves the cuts of its own piece only, and every
 * other piece keeps its text and is not rendered again.
 */
export const PARAGRAPH_PART_CHARS = 16 * 1024;
const PARAGRAPH_PART_MIN_CHARS = 4 * 1024;
const PARAGRAPH_CUT_EVERY = 64;

/** FNV-1a of a line: whether a paragraph may be cut before it. */
function cutsBefore(line: string): boolean {
  let hash = 0x811c9dc5;
  for (let i = 0; i < line.length; i++) hash = Math.imul(hash ^ line.charCodeAt(i), 0x01000193);
  return (hash >>> 0) % PARAGRAPH_CUT_EVERY === 0;
}

/**
 * One part of the source; `continues` when it goes on with the previous part's last
 * paragraph. A part cut out of a long table holds rows only: `tableHead` is that table's
 * header and delimiter lines, which the part is rendered after (and then hidden).
 */
export interface SourcePart {
  text: string;
  continues: boolean;
  tableHead?: string;
}

const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const HTML_START = /<[A-Za-z!?/]/g;
const KEPT_ALONE = /<(?:img|br|hr)\b/iy;
/** An opening tag written whole on one line: its name and attributes. */
const OPEN_TAG = /<([A-Za-z][A-Za-z0-9-]*)(?:[ \t]+[A-Za-z_:][\w.:-]*(?:[ \t]*=[ \t]*(?:"[^"\n]*"|'[^'\n]*'|[^\s"'=<>`]+))?)*[ \t]*\/?>/y;

/** An element the HTML parser treats as any unknown one, and that the sanitiser replaces by its content. */
function vanishes(name: string): boolean {
  const tag = name.toLowerCase();
  if (html.getTagID(tag) !== html.TAG_ID.UNKNOWN) return false;
  return !(previewSanitizeSchema.tagNames ?? []).includes(tag) && !(previewSanitizeSchema.strip ?? []).includes(tag);
}

/** Whether the source holds raw HTML whose reach may cross a cut. */
function spanningHtml(source: string): boolean {
  HTML_START.lastIndex = 0;
  for (let found = HTML_START.exec(source); found; found = HTML_START.exec(source)) {
    KEPT_ALONE.lastIndex = found.index;
    if (KEPT_ALONE.test(source)) continue;
    OPEN_TAG.lastIndex = found.index;
    const tag = OPEN_TAG.exec(source);
    if (!tag || !vanishes(tag[1])) return true;
    HTML_START.lastIndex = OPEN_TAG.lastIndex;
  }
  return false;
}
const HEADING = /^#{1,6}(?:[ \t]|$)/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
const MATH = /^(\${2,})(.*)$/;
const SETEXT_UNDERLINE = /^ {0,3}(?:=+|-+)[ \t]*$/;
const THEMATIC_BREAK = /^ {0,3}([-*_])[ \t]*(?:\1[ \t]*){2,}$/;

/** What a line opened that a heading line inside it does not end. */
type Open = { kind: "none" | "html" } | { kind: "fence" | "math"; marker: string };

/** The line without the markers of the containers it may sit in (quotes, list items, indents). */
const content = (line: string) => line.replace(/^(?:[ \t]*(?:>|[-*+]|\d{1,9}[.)])(?=[ \t]|$))*[ \t]*/, "");

const closes = (open: { marker: string }, text: string) => {
  const close = (open.marker[0] === "$" ? MATH : FENCE).exec(text);
  return !!close && close[1][0] === open.marker[0] && close[1].length >= open.marker.length && close[2].trim() === "";
};

/** The state after `line`; null when the source cannot be cut safely (a fence or formula inside a container). */
function next(open: Open, line: string): Open | null {
  if (open.kind === "fence" || open.kind === "math") return /^ {0,3}\S/.test(line) && closes(open, line.trimStart()) ? { kind: "none" } : open;
  if (open.kind === "html") return line.trim() === "" ? { kind: "none" } : open;
  const text = content(line);
  const fence = FENCE.exec(text);
  const math = MATH.exec(text);
  const opens = (fence && !(fence[1][0] === "`" && fence[2].includes("`"))) || (math && !math[2].includes("$"));
  if (opens) {
    // Only a fence at the very start of a line is followed here; an indented one may sit in a
    // list item, and one in a quote or a list item ends with it.
    if (text !== line) return null;
    return fence ? { kind: "fence", marker: fence[1] } : { kind: "math", marker: math![1] };
  }
  if (/^ {0,3}</.test(line)) return { kind: "html" };
  return open;
}

/**
 * A line that can only go on with the paragraph before it, and that a cut before it
 * leaves a paragraph: no container marker or indent, nothing that starts or ends a block.
 */
function plainLine(line: string): boolean {
  if (line.trim() === "" || content(line) !== line) return false;
  if (HEADING.test(line) || FENCE.test(line) || MATH.test(line) || line.startsWith("<")) return false;
  return !line.includes("|") && !SETEXT_UNDERLINE.test(line) && !THEMATIC_BREAK.test(line);
}

const DELIMITER_ROW = /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/**
 * A line that can be a row of a table (and its first, the header): it holds a pipe, and
 * no container marker, indent or anything that starts another block.
 */
function tableRowLine(line: string): boolean {
  if (!line.includes("|") || line.trim() === "" || content(line) !== line) return false;
  return !HEADING.test(line) && !FENCE.test(line) && !MATH.test(line) && !line.startsWith("<") && !THEMATIC_BREAK.test(line);
}

/** The cells of a table row: its pipes that no backslash escapes, less a leading and a trailing one. */
function cellCount(row: string): number {
  const text = row.trim();
  let pipes = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "|") pipes++;
  }
  const leading = text.startsWith("|") ? 1 : 0;
  const trailing = text.length > 1 && text.endsWith("|") && !text.endsWith("\\|") ? 1 : 0;
  return pipes - leading - trailing + 1;
}

/** The source's parts, in order; one part when it is short or cannot be cut. */
export function previewParts(source: string): string[] {
  return previewSourceParts(source).map((part) => part.text);
}

/** `previewParts` with, for each part, whether it continues the paragraph of the one before. */
export function previewSourceParts(source: string): SourcePart[] {
  const whole = [{ text: source, continues: false }];
  if (source.length < PARTS_FROM_CHARS || DEFINITION.test(source) || spanningHtml(source)) return whole;
  // Where a part starts, and whether it continues a paragraph.
  const cuts: Array<{ at: number; continues: boolean; tableHead?: string }> = [];
  const cutAt = (at: number, continues: boolean, tableHead?: string) => cuts.push({ at, continues, tableHead });
  // The table being read: its head, where its rows start, and where its last piece starts.
  let table: { head: string; bodyFrom: number; pieceFrom: number } | null = null;
  let open: Open = { kind: "none" };
  // The paragraph of plain lines being read, with the cuts inside it so far: they are
  // kept when it ends, unless a setext underline ends it (and makes it a heading).
  let paragraph: { cuts: number[] } | null = null;
  let paragraphMayOpen = true;
  let at = 0;
  while (at < source.length) {
    const end = source.indexOf("\n", at);
    const lineEnd = end === -1 ? source.length : end;
    const line = source.slice(at, lineEnd);
    const plain = open.kind === "none" && plainLine(line);
    if (paragraph && !plain) {
      if (!SETEXT_UNDERLINE.test(line)) for (const cut of paragraph.cuts) cutAt(cut, true);
      paragraph = null;
    }
    const row = open.kind === "none" && tableRowLine(line);
    if (table && !row) table = null;
    if (table && row && at > table.bodyFrom) {
      const size = at - table.pieceFrom;
      if (size >= PARAGRAPH_PART_CHARS || (size >= PARAGRAPH_PART_MIN_CHARS && cutsBefore(line))) {
        cutAt(at, false, table.head);
        table.pieceFrom = at;
      }
    } else if (!table && row && paragraphMayOpen) {
      const delimiterEnd = lineEnd === source.length ? -1 : source.indexOf("\n", lineEnd + 1);
      const delimiter = lineEnd === source.length ? "" : source.slice(lineEnd + 1, delimiterEnd === -1 ? source.length : delimiterEnd);
      if (DELIMITER_ROW.test(delimiter) && cellCount(delimiter) === cellCount(line)) {
        const bodyFrom = lineEnd + 1 + delimiter.length + 1;
        table = { head: source.slice(at, bodyFrom), bodyFrom, pieceFrom: at };
      }
    }
    const heading = open.kind === "none" && HEADING.test(line);
    if (heading && at > 0) cutAt(at, false);
    if (plain && paragraph) {
      const partStart = paragraph.cuts.at(-1) ?? cuts.at(-1)?.at ?? 0;
      const size = at - partStart;
      if (size >= PARAGRAPH_PART_CHARS || (size >= PARAGRAPH_PART_MIN_CHARS && cutsBefore(line))) paragraph.cuts.push(at);
    } else if (plain && paragraphMayOpen) paragraph = { cuts: [] };
    const after = next(open, line);
    if (!after) return whole;
    // A paragraph opens after a blank line or a heading; other lines may carry on a list
    // item or a quote (lazy continuation), which a cut would leave.
    paragraphMayOpen = after.kind === "none" && (line.trim() === "" || heading);
    open = after;
    at = lineEnd + 1;
  }
  if (paragraph) for (const cut of paragraph.cuts) cutAt(cut, true);
  cuts.sort((a, b) => a.at - b.at);
  const parts: SourcePart[] = [];
  let start = 0;
  let continues = false;
  let tableHead: string | undefined;
  for (const cut of cuts) {
    parts.push({ text: source.slice(start, cut.at), continues, ...(tableHead !== undefined ? { tableHead } : {}) });
    start = cut.at;
    continues = cut.continues;
    tableHead = cut.tableHead;
  }
  parts.push({ text: source.slice(start), continues, ...(tableHead !== undefined ? { tableHead } : {}) });
  return parts;
}

/**
 * Containers a line may open before the preview stops rendering its part as Markdown.
 * The parser's time grows with the square of the depth of quotes and list items opened
 * on one line (over a minute for 10,000 list markers), and the renderer walks the tree
 * it builds recursively, so that thousands of nested quotes overflow the stack.
 */
export const MAX_LINE_NESTING = 100;

/** Whether a line of the text opens more than MAX_LINE_NESTING quotes and list items. */
export function nestsTooDeep(text: string): boolean {
  let depth = 0;
  let lineStart = true;
  for (let i = 0; i < text.length; ) {
    const c = text.charCodeAt(i);
    if (c === 10) {
      depth = 0;
      lineStart = true;
      i++;
      continue;
    }
    if (!lineStart) {
      const nextLine = text.indexOf("\n", i);
      if (nextLine === -1) break;
      i = nextLine;
      continue;
    }
    if (c === 32 || c === 9) {
      i++;
      continue;
    }
    let marker = 0;
    if (c === 62 /* > */) marker = 1;
    else if ((c === 45 || c === 42 || c === 43) /* - * + */ && endsMarker(text, i + 1)) marker = 1;
    else {
      let j = i;
      while (j < text.length && j - i < 9 && text.charCodeAt(j) >= 48 && text.charCodeAt(j) <= 57) j++;
      const d = text[j];
      if (j > i && (d === "." || d === ")") && endsMarker(text, j + 1)) marker = j + 1 - i;
    }
    if (marker === 0) {
      lineStart = false;
      continue;
    }
    if (++depth > MAX_LINE_NESTING) return true;
    i += marker;
  }
  return false;
}

const endsMarker = (text: string, at: number) => at >= text.length || text[at] === " " || text[at] === "\t" || text[at] === "\n";
