// The character count of the editor's meta line.

/** The number of characters (code points) that are not white space. */
export function countVisibleChars(text: string): number {
  // One pass of the engine's regular expressions: a note of megabytes is counted in milliseconds.
  const visible = text.replace(/\s+/gu, "");
  return visible.length - (visible.match(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g)?.length ?? 0);
}
