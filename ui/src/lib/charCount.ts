// The character count of the editor's meta line.

/** The number of characters (code points) that are not white space. */
export function countVisibleChars(text: string): number {
  let count = 0;
  for (const ch of text) if (!/\s/u.test(ch)) count += 1;
  return count;
}
