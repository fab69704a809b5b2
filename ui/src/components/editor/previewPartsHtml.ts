// Where raw HTML lets a long Markdown source be cut (previewParts). The preview parses
// each part's HTML apart, so a cut must fall where parsing the whole note leaves no
// element open and no formatting element waiting to be opened again: a `<div>` opened
// on one line and closed many lines later holds everything between, a `<b>` left open
// comes back in every later paragraph. HtmlOutline writes down what of the source the
// HTML parser sees (the raw HTML, and a stand-in for each Markdown block), with a mark
// at each place the source may be cut; one parse of that outline then tells which
// marks sit at the top, with nothing open around them. Elements that the parser treats
// as any unknown one and the sanitiser replaces by their content (such as `<tag>` in a
// pasted log) may stay open around a cut: wherever they end, what shows is their content.
//
// The outline errs towards keeping text together: a tag it cannot place (inside what
// may be code, say) counts when it opens an element and not when it closes one.

import { html, parseFragment, type DefaultTreeAdapterMap } from "parse5";
import { previewSanitizeSchema } from "../../lib/markdownPreviewPlugins";

type Node = DefaultTreeAdapterMap["node"];
type Element = DefaultTreeAdapterMap["element"];

/** An element the HTML parser treats as any unknown one, and that the sanitiser replaces by its content. */
export function vanishes(name: string): boolean {
  const tag = name.toLowerCase();
  if (html.getTagID(tag) !== html.TAG_ID.UNKNOWN) return false;
  return !(previewSanitizeSchema.tagNames ?? []).includes(tag) && !(previewSanitizeSchema.strip ?? []).includes(tag);
}

const HTML_START = /<[A-Za-z!?/]/g;
const KEPT_ALONE = /<(?:img|br|hr)\b/iy;
const ATTRIBUTE = String.raw`(?:\s+[A-Za-z_:][\w.:-]*(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>\x60]+))?)`;
/** An opening tag written whole on one line: its name and attributes. */
const OPEN_TAG_ON_LINE = /<([A-Za-z][A-Za-z0-9-]*)(?:[ \t]+[A-Za-z_:][\w.:-]*(?:[ \t]*=[ \t]*(?:"[^"\n]*"|'[^'\n]*'|[^\s"'=<>`]+))?)*[ \t]*\/?>/y;

const CLOSE_TAG_ON_LINE = /<\/([A-Za-z][A-Za-z0-9-]*)[ \t]*>/y;

/** Whether the source holds raw HTML other than pictures, breaks and tags of elements that vanish. */
export function spanningHtml(source: string): boolean {
  HTML_START.lastIndex = 0;
  for (let found = HTML_START.exec(source); found; found = HTML_START.exec(source)) {
    KEPT_ALONE.lastIndex = found.index;
    if (KEPT_ALONE.test(source)) continue;
    const tag = (source[found.index + 1] === "/" ? CLOSE_TAG_ON_LINE : OPEN_TAG_ON_LINE);
    tag.lastIndex = found.index;
    const name = tag.exec(source)?.[1];
    if (name === undefined || !vanishes(name)) return true;
    HTML_START.lastIndex = tag.lastIndex;
  }
  return false;
}

/** An HTML block of the Markdown source: it ends with a blank line, or with the line holding its end. */
export type HtmlBlock = { endsAt: "blank" } | { endsAt: RegExp };

const BLOCK_NAMES =
  "address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|search|section|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul";
const RAW_BLOCK = /^<(script|pre|style|textarea)(?:[\s>]|$)/i;
const BLOCK_TAG = new RegExp(String.raw`^</?(?:${BLOCK_NAMES})(?:[\s>]|/>|$)`, "i");
const WHOLE_TAG_LINE = new RegExp(String.raw`^(?:<[A-Za-z][A-Za-z0-9-]*${ATTRIBUTE}*\s*/?>|</[A-Za-z][A-Za-z0-9-]*\s*>)\s*$`);

/**
 * The HTML block that a line (its text after any indent of up to three spaces) opens, or
 * null. A line that only holds one whole tag opens a block only where no paragraph goes on.
 */
export function htmlBlockStart(text: string, inParagraph: boolean): HtmlBlock | null {
  if (!text.startsWith("<")) return null;
  const raw = RAW_BLOCK.exec(text);
  if (raw) return { endsAt: new RegExp(`</${raw[1]}>`, "i") };
  if (text.startsWith("<!--")) return { endsAt: /-->/ };
  if (text.startsWith("<?")) return { endsAt: /\?>/ };
  if (text.startsWith("<![CDATA[")) return { endsAt: /\]\]>/ };
  if (/^<![A-Za-z]/.test(text)) return { endsAt: />/ };
  if (BLOCK_TAG.test(text)) return { endsAt: "blank" };
  if (!inParagraph && WHOLE_TAG_LINE.test(text) && !/^<\/?(?:script|style|pre|textarea)\b/i.test(text)) return { endsAt: "blank" };
  return null;
}

/** Whether `line` ends the block; `first` when it is the line that opened it. */
export function endsHtmlBlock(block: HtmlBlock, line: string, first: boolean): boolean {
  if (block.endsAt === "blank") return !first && line.trim() === "";
  return block.endsAt.test(first ? line.replace(/^ {0,3}<!?-?-?/, "") : line);
}

const TAG_AT = new RegExp(String.raw`<()([A-Za-z][A-Za-z0-9-]*)(?:${ATTRIBUTE}*\s*/?>)`, "y");
/** Elements that hold nothing and close no paragraph: they leave the parser as it was. */
const WITHOUT_CONTENT = new Set(["area", "br", "embed", "img", "image", "input", "keygen", "wbr"]);
const CLOSE_AT = /<\/([A-Za-z][A-Za-z0-9-]*)\s*>/y;
/** Comments, processing instructions, declarations and character data, with the text that ends them. */
const OTHERS: Array<[string, string]> = [
  ["<!--", "-->"],
  ["<?", "?>"],
  ["<![CDATA[", "]]>"],
  ["<!", ">"],
];
const AUTOLINK_AT = /<[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>]*>|<[\w.!#$%&'*+/=?^`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*>/y;

/** The end of the code span whose opening backticks start at `at`, or -1 when they open none. */
function codeSpanEnd(text: string, at: number, run: number): number {
  for (let i = text.indexOf("`", at + run); i !== -1; ) {
    let end = i;
    while (text[end] === "`") end++;
    if (end - i === run) return end;
    i = text.indexOf("`", end);
  }
  return -1;
}

const TABLE_PART = new Set(["table", "caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"]);
const TABLE_TAG = /<\/?(?:table|caption|colgroup|col|tbody|thead|tfoot|tr|td|th)[\s/>]/i;

const MARK = "zindle-preview-cut";
const LEAF = "zindle-preview-leaf";

/** Whether the source holds the names the outline gives its marks (it then cannot tell them apart). */
export const namesOutlineMarks = (source: string) => /zindle-preview-(?:cut|leaf)/i.test(source);

/**
 * The outline of a Markdown source as the HTML parser sees it, written a block at a time
 * in source order. Marks are numbered from 0 in the order they are written.
 */
export class HtmlOutline {
  private text: string[] = [];
  private marks = 0;
  private leafMarks: boolean[] = [];
  /** Whether anything was written that may leave an element open. */
  private holdsHtml = false;
  /** Whether a tag of a table was written, whose parsing may move what follows ahead of it. */
  private holdsTable = false;

  /** Lines of an HTML block, as they are. */
  raw(lines: string): void {
    // Text without tags opens and closes nothing: a letter stands for it.
    this.text.push(/[<>]/.test(lines) ? lines : lines.trim() === "" ? "" : "x", "\n");
    if (spanningHtml(lines)) this.holdsHtml = true;
    if (TABLE_TAG.test(lines)) this.holdsTable = true;
  }

  /** A Markdown block that holds no HTML and closes an open paragraph (code, a formula, a rule). */
  block(): void {
    this.text.push("<pre></pre>");
  }

  /** A mark between blocks; returns its number. */
  mark(): number {
    this.leafMarks.push(false);
    this.text.push(`<${MARK} n="${this.marks}"></${MARK}>`);
    return this.marks++;
  }

  /**
   * A paragraph (or heading, or a table row when `row`) whose text is `text`, with marks at
   * the offsets `at` (ascending) in it. `unsure` says that its text may be code, so that
   * its closing tags do not count. Returns the marks' numbers.
   */
  leaf(text: string, at: readonly number[], options: { row?: boolean; unsure?: boolean } = {}): number[] {
    const numbers: number[] = [];
    this.text.push(options.row ? "<table><tr><td>" : `<p ${LEAF}>`);
    let next = 0;
    const markUpTo = (end: number) => {
      while (next < at.length && at[next] <= end) {
        // A mark that falls inside a tag or a code span is left out: it is no place to cut.
        if (at[next] === end) {
          this.leafMarks.push(true);
          this.text.push(`<${MARK} n="${this.marks}"></${MARK}>`);
          numbers.push(this.marks++);
        } else numbers.push(-1);
        next++;
      }
    };
    for (let i = 0; i < text.length; ) {
      const c = text[i];
      if (c !== "\\" && c !== "`" && c !== "<" && c !== "\n") {
        i++;
        continue;
      }
      if (c === "\n") {
        markUpTo(i + 1);
        i++;
      } else if (c === "\\") i += 2;
      else if (c === "`") {
        let run = i;
        while (text[run] === "`") run++;
        const end = codeSpanEnd(text, i, run - i);
        i = end === -1 ? run : end;
      } else i = this.tagAt(text, i, options.unsure ?? false);
    }
    markUpTo(text.length);
    while (next < at.length) {
      numbers.push(-1);
      next++;
    }
    this.text.push(options.row ? "</td></tr></table>" : "</p>");
    return numbers;
  }

  // Per closing text, where it was last found in the text being read: a search from before
  // that place finds it again, so that many openings without an end cost one search.
  private ends = new Map<string, { text: string; from: number; at: number }>();

  private nextEnd(text: string, closing: string, from: number): number {
    const last = this.ends.get(closing);
    if (last && last.text === text && last.from <= from && (last.at === -1 || last.at >= from)) return last.at;
    const at = text.indexOf(closing, from);
    this.ends.set(closing, { text, from, at });
    return at;
  }

  /** Writes the tag at `at` (`<` there), if it is one; returns where the text goes on. */
  private tagAt(text: string, at: number, unsure: boolean): number {
    AUTOLINK_AT.lastIndex = at;
    if (AUTOLINK_AT.test(text)) return AUTOLINK_AT.lastIndex;
    for (const [opening, closing] of OTHERS) {
      if (!text.startsWith(opening, at) || (opening === "<!" && !/[A-Za-z]/.test(text[at + 2] ?? ""))) continue;
      const end = this.nextEnd(text, closing, at + opening.length);
      return end === -1 ? at + 1 : end + closing.length;
    }
    TAG_AT.lastIndex = at;
    let tag = TAG_AT.exec(text);
    let end = TAG_AT.lastIndex;
    if (!tag) {
      CLOSE_AT.lastIndex = at;
      tag = CLOSE_AT.exec(text);
      end = CLOSE_AT.lastIndex;
    }
    if (!tag) return at + 1;
    const closing = text[at + 1] === "/";
    // Elements that vanish and elements without content leave nothing open around a cut.
    const name = closing ? tag[1] : tag[2];
    if (vanishes(name) || WITHOUT_CONTENT.has(name.toLowerCase())) return end;
    if (!(unsure && closing)) {
      this.text.push(text.slice(at, end));
      this.holdsHtml = true;
      if (TABLE_PART.has(name.toLowerCase())) this.holdsTable = true;
    }
    return end;
  }

  /** For each mark, whether the source may be cut there: nothing around it but vanishing elements. */
  clean(): boolean[] {
    const clean = new Array<boolean>(this.marks).fill(!this.holdsHtml);
    if (!this.holdsHtml) return clean;
    const fragment = parseFragment(this.text.join(""), { scriptingEnabled: false, sourceCodeLocationInfo: this.holdsTable });
    // The nodes that a table's parsing put before it, ahead of nodes that began earlier.
    const moved = new Set<Node>();
    /** The first node around `node` that is not a vanishing element; null when one on the way was moved. */
    const outside = (node: Node | null): Node | null => {
      let at = node;
      while (at && "tagName" in at && vanishes(at.tagName)) {
        if (moved.has(at)) return null;
        at = at.parentNode;
      }
      return at && moved.has(at) ? null : at;
    };
    const marks: Element[] = [];
    const stack: Node[] = [fragment];
    while (stack.length > 0) {
      const node = stack.pop()!;
      if (!("childNodes" in node)) continue;
      let firstAfter = Infinity;
      for (let i = node.childNodes.length - 1; i >= 0; i--) {
        const child = node.childNodes[i];
        if (this.holdsTable) {
          const start = child.sourceCodeLocation?.startOffset ?? Infinity;
          if (firstAfter < start) moved.add(child);
          firstAfter = Math.min(firstAfter, start);
        }
        if ("tagName" in child && child.tagName === MARK) marks.push(child);
        else stack.push(child);
      }
    }
    for (const mark of marks) {
      const n = Number(mark.attrs.find((attr) => attr.name === "n")?.value ?? -1);
      if (!(n >= 0 && n < this.marks) || moved.has(mark)) continue;
      let around = outside(mark.parentNode);
      if (this.leafMarks[n]) {
        const leaf = around;
        if (!leaf || !("tagName" in leaf) || leaf.tagName !== "p" || !leaf.attrs.some((attr) => attr.name === LEAF)) continue;
        around = outside(leaf.parentNode);
      }
      clean[n] = around === fragment;
    }
    return clean;
  }
}
