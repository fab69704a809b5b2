// The character count of the editor's meta line.

import { htmlToPlainText, markdownToPlainText } from "./plainText";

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
