// Plain text of note HTML and of Markdown, for counting, status lines and todo lines.

import { replaceBracketSpans, replaceTags } from "./textSpans";

/** Marks where a block starts while a text is built (a private-use character). */
export const BLOCK_START_MARK = "\ue003";

/**
 * Resolves the block-start marks of a text: a block that follows text on the same
 * line ("one<div>two</div>") starts a line of its own; where its line holds nothing
 * but blanks so far, the mark is dropped.
 */
export function breakBeforeBlocks(text: string): string {
  const [first, ...rest] = text.split(BLOCK_START_MARK);
  const out = [first];
  // Whether the line being written holds more than blanks; kept as it goes, since
  // looking back into the text written so far costs its whole length at each block.
  let lineHasText = first.slice(first.lastIndexOf("\n") + 1).trim() !== "";
  for (const piece of rest) {
    if (lineHasText) {
      out.push("\n");
      lineHasText = false;
    }
    out.push(piece);
    const lineEnd = piece.lastIndexOf("\n");
    if (lineEnd === -1) lineHasText ||= piece.trim() !== "";
    else lineHasText = piece.slice(lineEnd + 1).trim() !== "";
  }
  return out.join("");
}

/** HTML without its script and style elements. */
export function withoutScripts(html: string): string {
  return html.replace(/<script\b[\s\S]*?<\/script\s*>/gi, "").replace(/<style\b[\s\S]*?<\/style\s*>/gi, "");
}

/** Script-free HTML with its tags gone: breaks as lines, block starts as BLOCK_START_MARK. */
export function markHtmlBlocks(html: string): string {
  const marked = html
    .replace(/<br\b[^>]*>/gi, "\n")
    .replace(/<\/(?:p|div|li|h[1-6]|blockquote|pre|tr)\s*>/gi, "\n")
    .replace(/<(?:p|div|li|h[1-6]|blockquote|pre|tr|ul|ol|table)(?=[\s/>])[^>]*>/gi, BLOCK_START_MARK);
  return replaceTags(marked, "");
}

/** HTML as plain text for counting and todo lines (tags removed, lines kept). */
export function htmlToPlainText(html: string): string {
  return breakBeforeBlocks(markHtmlBlocks(withoutScripts(html)))
    .replace(/&nbsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, "&")
    .replace(/\n{3,}/g, "\n\n");
}

/** Markdown as plain text for counting and list previews. */
export function markdownToPlainText(markdown: string): string {
  const withoutFences = markdown.replace(/(```|~~~)[\s\S]*?\1/g, " ");
  const withoutImages = replaceBracketSpans(withoutFences, "![", () => " ");
  return replaceBracketSpans(withoutImages, "[", (label) => label)
    .replace(/^#{1,6}\s+/gm, "")
    .replace(/^> ?/gm, "")
    .replace(/^\s*[-*+]\s+/gm, "")
    .replace(/^\s*\d+[.)]\s+/gm, "")
    .replace(/\*\*|__|~~|`/g, "")
    .replace(/[*_]/g, "");
}
