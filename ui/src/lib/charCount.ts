// The character count of the editor's meta line.

import { BLOCK_START_MARK, htmlToPlainText, markHtmlBlocks, markdownToPlainText, withoutScripts } from "./plainText";

/** The number of characters (code points) that are not white space. */
export function countVisibleChars(text: string): number {
  // One pass of the engine's regular expressions: a note of megabytes is counted in milliseconds.
  const visible = text.replace(/\s+/gu, "");
  return visible.length - (visible.match(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g)?.length ?? 0);
}

/** The count the meta line shows for a note's display: its plain text's visible characters. */
export function noteCharCount(display: string, markdown: boolean): number {
  return countVisibleChars(markdown ? markdownToPlainText(display) : htmlToPlainText(display));
}

/** How much of a big note's HTML one step of a sliced count reads (a few milliseconds). */
export const COUNT_SLICE = 32 * 1024;

/** A count made a slice at a time, so input is served between the slices. */
export interface SlicedCount {
  /** Counts the next slice; true once the whole text is counted. */
  step(): boolean;
  /** The count, once `step` answered true. */
  readonly total: number;
}

/**
 * Starts counting what `noteCharCount(display, markdown)` answers, in slices of about
 * `slice` characters of rich text (Markdown is counted in one step).
 */
export function startNoteCount(display: string, markdown: boolean, slice = COUNT_SLICE): SlicedCount {
  if (markdown) {
    let total = 0;
    return {
      step: () => ((total = noteCharCount(display, true)), true),
      get total() {
        return total;
      },
    };
  }
  return new SlicedHtmlCount(display, Math.max(1, slice));
}

const isSpace = (code: number) =>
  code <= 0x20
    ? code === 0x20 || (code >= 0x09 && code <= 0x0d)
    : code === 0xa0 ||
      code === 0x1680 ||
      (code >= 0x2000 && code <= 0x200a) ||
      code === 0x2028 ||
      code === 0x2029 ||
      code === 0x202f ||
      code === 0x205f ||
      code === 0x3000 ||
      code === 0xfeff;

/** Counts code points that are not white space, given one UTF-16 unit at a time. */
class VisibleChars {
  count = 0;
  /** The last visible unit is a high surrogate that no low one has joined yet. */
  private high = false;

  add(code: number): void {
    if (isSpace(code)) return;
    if (this.high && code >= 0xdc00 && code <= 0xdfff) {
      this.high = false;
      return;
    }
    this.high = code >= 0xd800 && code <= 0xdbff;
    this.count += 1;
  }
}

const ENTITIES = new Map([
  ["&nbsp;", 0x20],
  ["&lt;", 0x3c],
  ["&gt;", 0x3e],
  ["&quot;", 0x22],
  ["&amp;", 0x26],
]);
const ENTITY_NAMES = [...ENTITIES.keys()];

/** Visible characters of plain text with its entities decoded, given one unit at a time. */
class DecodedChars {
  readonly visible = new VisibleChars();
  /** The start of an entity read so far ("&", "&nb"), or "". */
  private entity = "";

  add(code: number): void {
    if (this.entity !== "") {
      const read = this.entity + String.fromCharCode(code);
      const decoded = ENTITIES.get(read);
      if (decoded !== undefined) {
        this.entity = "";
        this.visible.add(decoded);
        return;
      }
      if (ENTITY_NAMES.some((name) => name.startsWith(read))) {
        this.entity = read;
        return;
      }
      this.finish();
    }
    if (code === 0x26) this.entity = "&";
    else this.visible.add(code);
  }

  /** Counts an entity left unfinished as the text it is. */
  finish(): void {
    for (let i = 0; i < this.entity.length; i += 1) this.visible.add(this.entity.charCodeAt(i));
    this.entity = "";
  }
}

const MARK = BLOCK_START_MARK.charCodeAt(0);
const SCRIPT_START = /<(?:script|style)\b/i;

/**
 * Counts a note's HTML a slice at a time. A slice goes through the same replacements as
 * the whole text would; it ends where no replacement can reach across (no tag, script or
 * style left open in it), else it takes in the next slice too. What lies across the
 * slices (a line's text so far, an entity, a surrogate pair) is kept as state, and the
 * plain text is counted unit by unit, never built whole.
 */
class SlicedHtmlCount implements SlicedCount {
  private readonly text = new DecodedChars();
  private start = 0;
  private lineHasText = false;

  constructor(
    private readonly html: string,
    private readonly slice: number,
  ) {}

  get total(): number {
    return this.text.visible.count;
  }

  step(): boolean {
    const { html } = this;
    if (this.start >= html.length) {
      this.text.finish();
      return true;
    }
    let end = this.sliceEnd(this.start + this.slice);
    for (;;) {
      const piece = withoutScripts(html.slice(this.start, end));
      const marked = markHtmlBlocks(piece);
      if (end >= html.length || (!SCRIPT_START.test(piece) && !marked.includes("<"))) {
        this.read(marked);
        break;
      }
      end = this.sliceEnd(end + this.slice);
    }
    this.start = end;
    if (end < html.length) return false;
    this.text.finish();
    return true;
  }

  /** Where a slice reaching to `at` ends: there, or past the tag it would cut. */
  private sliceEnd(at: number): number {
    const { html } = this;
    if (at >= html.length) return html.length;
    for (let i = at - 1; i >= this.start; i -= 1) {
      const code = html.charCodeAt(i);
      if (code === 0x3e) return at;
      if (code === 0x3c) {
        const close = html.indexOf(">", at);
        return close === -1 ? html.length : close + 1;
      }
    }
    return at;
  }

  /** Reads a slice's marked text as the block marks resolve: a line of its own for a block after text. */
  private read(marked: string): void {
    for (let i = 0; i < marked.length; i += 1) {
      const code = marked.charCodeAt(i);
      if (code === MARK) {
        if (this.lineHasText) this.text.add(0x0a);
        this.lineHasText = false;
        continue;
      }
      if (code === 0x0a) this.lineHasText = false;
      else if (!isSpace(code)) this.lineHasText = true;
      this.text.add(code);
    }
  }
}
