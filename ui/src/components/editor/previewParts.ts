// A long Markdown source cut into parts that render alone as they render together,
// so that the preview parses again only the parts a change touched. A part starts at
// a heading written at the start of a line (`# ...` to `###### ...`) outside fenced
// code, formula blocks and HTML blocks: nothing before such a line can reach past it.
// A long run of other blocks is cut too, before a line that a blank line opens at the
// top (no indent, list item or quote, which may go on with the block before), into
// parts of PARAGRAPH_PART_MIN_CHARS to PARAGRAPH_PART_CHARS. Sources whose meaning
// crosses parts are not cut: link and footnote definitions (which any part may use).
// Raw HTML may reach past a cut too (a `<div>` opened on one line and closed many lines
// later, a `<b>` left open): previewPartsHtml tells which cuts nothing open holds back.
//
// A long paragraph (a pasted log, a text without blank lines) is cut too, between two
// of its lines: the GFM parser's time grows with the square of a paragraph's length
// (half a minute for 2 MB, minutes for 5 MB, the whole window frozen meanwhile). Only a
// paragraph of plain lines that a blank line (or a heading, or the start) opens is cut,
// and not one that a setext underline makes a heading; the part after such a cut
// `continues` the paragraph, which the preview shows without a gap. An inline span
// (emphasis, code) that runs across the cut line ends there.
//
// A long table (its parse takes seconds for a megabyte) is cut between its rows likewise:
// a piece after a cut holds rows only and carries the table's header and delimiter lines
// (`tableHead`), which the preview renders it after and hides, so the pieces read as one
// table. Only a table that a blank line (or a heading, or the start) opens and whose rows
// are plain lines with pipes is cut; a line that is not such a row ends the cutting.

import { endsHtmlBlock, htmlBlockStart, HtmlOutline, namesOutlineMarks, spanningHtml, type HtmlBlock } from "./previewPartsHtml";

/** Sources shorter than this render as one part. */
export const PARTS_FROM_CHARS = 32 * 1024;

/**
 * A part (a run of blocks, a piece of a paragraph or of a table) holds at most this many
 * characters, unless no cut can fall inside. The cuts fall where the lines' own text says
 * (PARAGRAPH_CUT_EVERY, after PARAGRAPH_PART_MIN_CHARS), not at a count from the start: an
 * edit then moves the cuts of its own piece only, and every other piece keeps its text and
 * is not rendered again.
 */
export const PARAGRAPH_PART_CHARS = 16 * 1024;
const PARAGRAPH_PART_MIN_CHARS = 4 * 1024;
const PARAGRAPH_CUT_EVERY = 64;
const MARK_EVERY_CHARS = 2 * 1024;
const MARK_RUN = 8;

/** FNV-1a of a line: whether a part may end before it. */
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
const HEADING = /^#{1,6}(?:[ \t]|$)/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
const MATH = /^(\${2,})(.*)$/;
const SETEXT_UNDERLINE = /^ {0,3}(?:=+|-+)[ \t]*$/;
const THEMATIC_BREAK = /^ {0,3}([-*_])[ \t]*(?:\1[ \t]*){2,}$/;
const HTML_LINE = /^ {0,3}</;
const DELIMITER_ROW = /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/** What a line opened that a heading line inside it does not end. */
type Open = { kind: "none" } | { kind: "html"; block: HtmlBlock } | { kind: "fence" | "math"; marker: string };

/** The line without the markers of the containers it may sit in (quotes, list items, indents). */
const content = (line: string) => line.replace(/^(?:[ \t]*(?:>|[-*+]|\d{1,9}[.)])(?=[ \t]|$))*[ \t]*/, "");

const closes = (open: { marker: string }, text: string) => {
  const close = (open.marker[0] === "$" ? MATH : FENCE).exec(text);
  return !!close && close[1][0] === open.marker[0] && close[1].length >= open.marker.length && close[2].trim() === "";
};

/** What a line at the top opens (a fence, a formula or an HTML block); null when it opens a fence inside a container. */
function opened(line: string, inParagraph: boolean): Open | null {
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
  const indent = /^ {0,3}/.exec(line)![0].length;
  const block = htmlBlockStart(line.slice(indent), inParagraph);
  return block ? { kind: "html", block } : { kind: "none" };
}

/** The state after `line`, given the state before it; null when the source cannot be cut safely. */
function next(open: Open, line: string, inParagraph: boolean): Open | null {
  if (open.kind === "fence" || open.kind === "math") return /^ {0,3}\S/.test(line) && closes(open, line.trimStart()) ? { kind: "none" } : open;
  if (open.kind === "html") return endsHtmlBlock(open.block, line, false) ? { kind: "none" } : open;
  const after = opened(line, inParagraph);
  if (after?.kind === "html" && endsHtmlBlock(after.block, line, true)) return { kind: "none" };
  return after;
}

/**
 * A line that can only go on with the paragraph before it, and that a cut before it
 * leaves a paragraph: no container marker or indent, nothing that starts or ends a block
 * (the next line decides whether a line with pipes heads a table).
 */
function plainLine(line: string, nextLine: () => string): boolean {
  if (line.trim() === "" || content(line) !== line) return false;
  if (HEADING.test(line) || FENCE.test(line) || MATH.test(line) || htmlBlockStart(line, false)) return false;
  if (line.includes("|") && (DELIMITER_ROW.test(line) || DELIMITER_ROW.test(nextLine()))) return false;
  return !SETEXT_UNDERLINE.test(line) && !THEMATIC_BREAK.test(line);
}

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

/**
 * A place the source may be cut: before a heading, between two blocks, between two lines
 * of a paragraph or two rows of a table. `mark` is its mark in the HTML outline (-1 when
 * raw HTML cannot reach past it, and when it falls inside a tag or a code span).
 */
interface Cut {
  at: number;
  kind: "heading" | "block" | "paragraph" | "row";
  line: string;
  tableHead?: string;
  mark: number;
}

/** `previewParts` with, for each part, whether it continues the paragraph of the one before. */
export function previewSourceParts(source: string): SourcePart[] {
  const whole = [{ text: source, continues: false }];
  if (source.length < PARTS_FROM_CHARS || DEFINITION.test(source)) return whole;
  // Raw HTML that may reach past a cut is written down for the HTML parser to place.
  const outline = spanningHtml(source) ? new HtmlOutline() : null;
  if (outline && namesOutlineMarks(source)) return whole;
  const cuts = findCuts(source, outline);
  if (!cuts) return whole;
  const clean = outline?.clean();
  const parts: SourcePart[] = [];
  let start = 0;
  let continues = false;
  let tableHead: string | undefined;
  for (const cut of cuts) {
    if (clean && !(cut.mark >= 0 && clean[cut.mark])) continue;
    if (cut.kind !== "heading") {
      const size = cut.at - start;
      if (size < PARAGRAPH_PART_MIN_CHARS || (size < PARAGRAPH_PART_CHARS && !cutsBefore(cut.line))) continue;
    }
    parts.push({ text: source.slice(start, cut.at), continues, ...(tableHead !== undefined ? { tableHead } : {}) });
    start = cut.at;
    continues = cut.kind === "paragraph";
    tableHead = cut.tableHead;
  }
  parts.push({ text: source.slice(start), continues, ...(tableHead !== undefined ? { tableHead } : {}) });
  return parts;
}

/**
 * Every place the source may be cut, in order; null when it cannot be cut at all. With an
 * outline, each block's HTML is written to it, and the cuts that may be taken get a mark:
 * the cuts before headings, those whose line's text says so (as for the part sizes), and
 * besides them a run of MARK_RUN cuts every MARK_EVERY_CHARS or more (a run, so that
 * blocks written alike in turn do not get their marks all in the same place, say inside a
 * `<div>`). A mark at every line would make the outline's parse take about as long as the
 * cuts save.
 */
function findCuts(source: string, outline: HtmlOutline | null): Cut[] | null {
  const cuts: Cut[] = [];
  let markedTo = 0;
  let runLeft = 0;
  const cutAt = (at: number, kind: Cut["kind"], line: string, tableHead?: string): Cut => {
    const cut: Cut = { at, kind, line, mark: -1, ...(tableHead !== undefined ? { tableHead } : {}) };
    cuts.push(cut);
    return cut;
  };
  const wantsMark = (cut: Cut | null): cut is Cut => {
    if (!outline || !cut) return false;
    if (cut.kind === "heading" || cutsBefore(cut.line)) return true;
    if (cut.at - markedTo >= MARK_EVERY_CHARS) {
      markedTo = cut.at;
      runLeft = MARK_RUN;
    }
    return runLeft-- > 0;
  };
  // The text lines being read as one paragraph for the outline, with the cuts to mark in them.
  let leaf: { from: number; to: number; cuts: Cut[]; unsure: boolean; row: boolean } | null = null;
  const endLeaf = () => {
    if (leaf && outline) {
      const { from, cuts: inside } = leaf;
      const marks = outline.leaf(source.slice(from, leaf.to), inside.map((cut) => cut.at - from), { unsure: leaf.unsure, row: leaf.row });
      inside.forEach((cut, i) => (cut.mark = marks[i]));
    }
    leaf = null;
  };
  const markBetweenBlocks = (cut: Cut | null) => {
    endLeaf();
    if (wantsMark(cut)) cut.mark = outline!.mark();
  };
  // The table being read: its head and where its rows start.
  let table: { head: string; bodyFrom: number } | null = null;
  let open: Open = { kind: "none" };
  // The paragraph of plain lines being read, with the cuts inside it so far: they are
  // kept when it ends, unless a setext underline ends it (and makes it a heading).
  let paragraph: { cuts: number } | null = null;
  let paragraphMayOpen = true;
  let afterBlank = true;
  let at = 0;
  while (at < source.length) {
    const end = source.indexOf("\n", at);
    const lineEnd = end === -1 ? source.length : end;
    const line = source.slice(at, lineEnd);
    let following: string | null = null;
    const nextLine = () => {
      if (following !== null) return following;
      const nextEnd = lineEnd === source.length ? -1 : source.indexOf("\n", lineEnd + 1);
      following = lineEnd === source.length ? "" : source.slice(lineEnd + 1, nextEnd === -1 ? source.length : nextEnd);
      return following;
    };
    const before = open;
    const blank = line.trim() === "";
    const plain = open.kind === "none" && plainLine(line, nextLine);
    if (paragraph && !plain) {
      if (SETEXT_UNDERLINE.test(line)) cuts.splice(cuts.length - paragraph.cuts, paragraph.cuts);
      paragraph = null;
    }
    const row = open.kind === "none" && tableRowLine(line);
    if (table && !row) table = null;
    const inTable = table !== null && row && at > table.bodyFrom;
    if (!table && row && paragraphMayOpen && DELIMITER_ROW.test(nextLine()) && cellCount(nextLine()) === cellCount(line)) {
      const bodyFrom = lineEnd + 1 + nextLine().length + 1;
      table = { head: source.slice(at, bodyFrom), bodyFrom };
    }
    const heading = open.kind === "none" && HEADING.test(line);
    const between = open.kind === "none" && afterBlank && !blank && content(line) === line && at > 0;
    let blockCut: Cut | null = null;
    if (heading && at > 0) blockCut = cutAt(at, "heading", line);
    else if (inTable) blockCut = cutAt(at, "row", line, table!.head);
    else if (between) blockCut = cutAt(at, "block", line);
    let paragraphCut: Cut | null = null;
    if (plain && paragraph) {
      paragraphCut = cutAt(at, "paragraph", line);
      paragraph.cuts++;
    } else if (plain && paragraphMayOpen) paragraph = { cuts: 0 };
    const after = next(open, line, leaf !== null);
    if (!after) return null;
    // The line's HTML, for the outline: as it is in an HTML block, its tags alone in text.
    const lineTo = Math.min(lineEnd + 1, source.length);
    if (before.kind === "fence" || before.kind === "math") {
      // code holds no HTML
    } else if (before.kind === "html" || after.kind === "html" || (HTML_LINE.test(line) && opened(line, leaf !== null)?.kind === "html")) {
      markBetweenBlocks(blockCut);
      outline?.raw(line);
    } else if (after.kind === "fence" || after.kind === "math" || (THEMATIC_BREAK.test(line) && !leaf)) {
      markBetweenBlocks(blockCut);
      outline?.block();
    } else if (blank) endLeaf();
    else if (heading || table) {
      markBetweenBlocks(blockCut);
      leaf = { from: at, to: lineTo, cuts: [], unsure: false, row: !heading };
      endLeaf();
    } else {
      if (blockCut) markBetweenBlocks(blockCut);
      // A text that opens indented may be code, or go on with a list item.
      leaf ??= { from: at, to: lineTo, cuts: [], unsure: /^(?: {4}|\t)/.test(line), row: false };
      leaf.to = lineTo;
      if (wantsMark(paragraphCut)) leaf.cuts.push(paragraphCut);
    }
    // A paragraph opens after a blank line or a heading; other lines may carry on a list
    // item or a quote (lazy continuation), which a cut would leave.
    paragraphMayOpen = after.kind === "none" && (blank || heading);
    afterBlank = blank && after.kind === "none";
    open = after;
    at = lineEnd + 1;
  }
  endLeaf();
  return cuts;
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
