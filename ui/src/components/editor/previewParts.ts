// A long Markdown source cut into parts that render alone as they render together,
// so that the preview parses again only the parts a change touched. A part starts at
// a heading written at the start of a line (`# ...` to `###### ...`) outside fenced
// code, formula blocks and HTML blocks: nothing before such a line can reach past it.
// Sources whose meaning crosses parts are not cut: link and footnote definitions
// (which any part may use) and raw HTML other than pictures and breaks (whose tags may
// open in one part and close in another).

/** Sources shorter than this render as one part. */
export const PARTS_FROM_CHARS = 32 * 1024;

const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const SPANNING_HTML = /<(?!(?:img|br|hr)\b)[A-Za-z!?/]/i;
const HEADING = /^#{1,6}(?:[ \t]|$)/;
const FENCE = /^(`{3,}|~{3,})(.*)$/;
const MATH = /^(\${2,})(.*)$/;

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

/** The source's parts, in order; one part when it is short or cannot be cut. */
export function previewParts(source: string): string[] {
  if (source.length < PARTS_FROM_CHARS || DEFINITION.test(source) || SPANNING_HTML.test(source)) return [source];
  const parts: string[] = [];
  let open: Open = { kind: "none" };
  let start = 0;
  let at = 0;
  while (at < source.length) {
    const end = source.indexOf("\n", at);
    const lineEnd = end === -1 ? source.length : end;
    const line = source.slice(at, lineEnd);
    if (open.kind === "none" && at > start && HEADING.test(line)) {
      parts.push(source.slice(start, at));
      start = at;
    }
    const after = next(open, line);
    if (!after) return [source];
    open = after;
    at = lineEnd + 1;
  }
  parts.push(source.slice(start));
  return parts;
}
