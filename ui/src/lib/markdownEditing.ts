// Text operations of the Markdown editor: the toolbar's format actions on the text and
// its selection, rewriting and removing an image reference, the preview's image
// sources, the split ratio and the scroll sync between the panes. Pure functions.

export type MarkdownAction =
  | "bold"
  | "italic"
  | "heading"
  | "hr"
  | "ul"
  | "ol"
  | "code"
  | "quote"
  | "inlineMath"
  | "blockMath";

/** The sample texts inserted when nothing is selected (localised by the caller). */
export interface MarkdownSamples {
  bold: string;
  italic: string;
  heading: string;
  listItem: string;
  code: string;
  quote: string;
}

export const INLINE_MATH_SAMPLE = "E=mc^2";
export const BLOCK_MATH_SAMPLE = "x^2 + y^2 = r^2";

export interface MarkdownEdit {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

function wrap(before: string, inner: string, after: string, open: string, close: string): MarkdownEdit {
  const at = before.length + open.length;
  return { text: before + open + inner + close + after, selectionStart: at, selectionEnd: at + inner.length };
}

function prefixLines(before: string, sel: string, after: string, prefix: (i: number) => string, sample: string): MarkdownEdit {
  if (sel.includes("\n")) {
    const block = sel
      .split("\n")
      .map((line, i) => prefix(i) + line)
      .join("\n");
    return { text: before + block + after, selectionStart: before.length, selectionEnd: before.length + block.length };
  }
  return wrap(before, sel || sample, after, prefix(0), "");
}

/** The text and selection after applying a toolbar action to the selection [start, end). */
export function applyMarkdownFormat(
  text: string,
  start: number,
  end: number,
  action: MarkdownAction,
  samples: MarkdownSamples,
): MarkdownEdit {
  const before = text.slice(0, start);
  const sel = text.slice(start, end);
  const after = text.slice(end);
  switch (action) {
    case "bold":
      return wrap(before, sel || samples.bold, after, "**", "**");
    case "italic":
      return wrap(before, sel || samples.italic, after, "*", "*");
    case "heading": {
      const lineStart = text.lastIndexOf("\n", start - 1) + 1;
      const prefix = text.slice(lineStart, start);
      const marks = /^(#{1,5})\s/.exec(prefix);
      if (marks) {
        const next = marks[1].length < 5 ? `${marks[1]}# ` : "# ";
        const delta = next.length - marks[0].length;
        return {
          text: text.slice(0, lineStart) + next + text.slice(lineStart + marks[0].length),
          selectionStart: start + delta,
          selectionEnd: end + delta,
        };
      }
      if (prefix !== "" && sel === "") {
        return { text: `${text.slice(0, lineStart)}## ${text.slice(lineStart)}`, selectionStart: start + 3, selectionEnd: end + 3 };
      }
      return wrap(before, sel || samples.heading, after, "## ", "");
    }
    case "hr": {
      const lead = before === "" || before.endsWith("\n") ? "" : "\n";
      const trail = after === "" || after.startsWith("\n") ? "" : "\n";
      const caret = before.length + lead.length + 3;
      return { text: `${before}${lead}---${trail}${after}`, selectionStart: caret, selectionEnd: caret };
    }
    case "ul":
      return prefixLines(before, sel, after, () => "- ", samples.listItem);
    case "ol":
      return prefixLines(before, sel, after, (i) => `${i + 1}. `, samples.listItem);
    case "quote":
      return prefixLines(before, sel, after, () => "> ", samples.quote);
    case "code":
      if (sel.includes("\n")) return wrap(before, sel, after, "```\n", "\n```");
      return wrap(before, sel || samples.code, after, "`", "`");
    case "inlineMath":
      return wrap(before, sel || INLINE_MATH_SAMPLE, after, "$", "$");
    case "blockMath":
      return wrap(before, sel || BLOCK_MATH_SAMPLE, after, "\n$$\n", "\n$$\n");
  }
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function imageSyntax(source: string, flags: string): RegExp {
  return new RegExp(`!\\[[^\\]]*\\]\\(\\s*${escapeRegExp(source)}\\s*(?:"[^"]*"\\s*)?\\)`, flags);
}

// The tag and attribute names in any case; the source exactly.
function imgTag(source: string): RegExp {
  return new RegExp(`<[iI][mM][gG]\\b[^>]*\\s[sS][rR][cC]="${escapeRegExp(source)}"[^>]*>`);
}

/**
 * The text with an image's width set: the first `img` tag with that exact `src` gets
 * `width`; without such a tag every Markdown image with that target becomes an `img`
 * tag with an empty `alt` and the width (the alternative text is lost).
 */
export function setMarkdownImageWidth(text: string, source: string, width: number): string {
  if (source === "") return text;
  const tag = imgTag(source).exec(text);
  if (tag) {
    const old = tag[0];
    const updated = /\swidth="\d+"/i.test(old)
      ? old.replace(/(\swidth=)"\d+"/i, `$1"${width}"`)
      : old.replace(/^<img/i, (head) => `${head} width="${width}"`);
    return text.slice(0, tag.index) + updated + text.slice(tag.index + old.length);
  }
  return text.replace(imageSyntax(source, "g"), () => `<img src="${source}" alt="" width="${width}">`);
}

/** The text without an image: its first `img` tag and every Markdown image with that target, each with the blanks around it and one line feed. */
export function removeMarkdownImage(text: string, source: string): string {
  if (source === "") return text;
  const tag = new RegExp(`[ \\t]*${imgTag(source).source}[ \\t]*\\n?`);
  const syntax = new RegExp(`[ \\t]*${imageSyntax(source, "").source}[ \\t]*\\n?`, "g");
  return text.replace(tag, "").replace(syntax, "");
}

/** The split pane ratio kept within [0.25, 0.75]. */
export function clampSplitRatio(ratio: number): number {
  if (!Number.isFinite(ratio)) return 0.5;
  return Math.min(0.75, Math.max(0.25, ratio));
}

export interface ScrollBox {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** The other pane's scroll position at the same fraction; undefined when either cannot scroll. */
export function syncedScrollTop(source: ScrollBox, target: ScrollBox): number | undefined {
  const from = source.scrollHeight - source.clientHeight;
  const to = target.scrollHeight - target.clientHeight;
  if (from <= 0 || to <= 0) return undefined;
  return (source.scrollTop / from) * to;
}

/** An image source of the preview: "images/..." under the data directory, anything else unchanged. */
export function resolvePreviewImageSrc(src: string | null | undefined, baseDir: string | null | undefined, assetUrl: (path: string) => string): string {
  if (!src) return "";
  const path = src.replace(/\\/g, "/");
  if (baseDir && path.startsWith("images/")) return assetUrl(`${baseDir.replace(/[\\/]+$/, "")}/${path}`);
  return path;
}

/** The preview width of an image: its positive pixel `width`, at most the line; otherwise half the line. */
export function previewImageWidth(width: string | number | null | undefined): { width: string; maxWidth?: string } {
  const n = typeof width === "number" ? width : Number(width);
  if (width !== null && width !== undefined && width !== "" && Number.isFinite(n) && n > 0) {
    return { width: `${n}px`, maxWidth: "100%" };
  }
  return { width: "50%" };
}

/** The width of a preview image being resized (pointer movement counts double). */
export function previewResizeWidth(startWidth: number, delta: number, limit: number): number {
  return Math.round(Math.min(limit, Math.max(60, startWidth + delta * 2)));
}
