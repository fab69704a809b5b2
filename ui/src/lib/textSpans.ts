// Linear replacements for the spans that the text filters drop: tags and Markdown
// image and link syntax. Each gives what its regular expression gives, but a text
// full of openers without their close ("a < b" lines, pasted "![" or "[") is
// scanned once instead of once per opener.

/** `text.replace(/<[^>]*>/g, by)`. */
export function replaceTags(text: string, by: string): string {
  let out = "";
  let at = 0;
  for (;;) {
    const open = text.indexOf("<", at);
    if (open < 0) break;
    const close = text.indexOf(">", open + 1);
    if (close < 0) break;
    out += text.slice(at, open) + by;
    at = close + 1;
  }
  return at === 0 ? text : out + text.slice(at);
}

/**
 * `opener` + bracketed text + `(` + target + `)` replaced by `by(bracketed text)`:
 * `text.replace(/!\[([^\]]*)\]\([^)]*\)/g, …)` for the opener "![", and the same
 * with `\[` for "[".
 */
export function replaceBracketSpans(text: string, opener: string, by: (inner: string) => string): string {
  let out = "";
  let at = 0;
  let from = 0;
  let bracket = -1; // the first "]" at or after the last place it was looked for
  for (;;) {
    const start = text.indexOf(opener, from);
    if (start < 0) break;
    const inner = start + opener.length;
    if (bracket < inner) bracket = text.indexOf("]", inner);
    if (bracket < 0) break;
    if (text[bracket + 1] !== "(") {
      from = start + 1;
      continue;
    }
    const paren = text.indexOf(")", bracket + 2);
    if (paren < 0) break;
    out += text.slice(at, start) + by(text.slice(inner, bracket));
    at = paren + 1;
    from = at;
  }
  return at === 0 ? text : out + text.slice(at);
}
