// Markdown-ish and legacy plain text as the note HTML dialect. Pure text work: none
// of it calls the host or touches a document; results that go into a page pass
// through `sanitizeNoteHtml` at the point of insertion.

import { escapeHtml } from "./noteDialect";

const DIALECT_TAG_START =
  /<(?:p|div|h[1-6]|ul|ol|li|blockquote|pre|strong|em|u|del|span|img|br|hr|a|font|code|sub|sup|table|thead|tbody|tr|td|th|caption)(?=[\s/>])/gi;

/**
 * The tags of `text` whose start matches `start` (a global expression), each from its
 * start up to the first ">" after it, in order. Linear in the text: a tag start without
 * any ">" after it ends the search, where `start` followed by `[^>]*>` would read the rest
 * of the text again from every later start (minutes for a line of a megabyte).
 */
function* tagsOf(text: string, start: RegExp): Generator<{ at: number; end: number }> {
  start.lastIndex = 0;
  for (let found = start.exec(text); found; found = start.exec(text)) {
    const close = text.indexOf(">", found.index + found[0].length);
    if (close === -1) return;
    yield { at: found.index, end: close + 1 };
    start.lastIndex = close + 1;
  }
}

/** Whether a stored text holds an opening tag of the note dialect (any case). */
export function containsHtmlTags(text: string): boolean {
  return !tagsOf(text, DIALECT_TAG_START).next().done;
}

/** Dialect content unchanged; any other text (also "") converted from plain text. */
export function migrateLegacyContent(text: string): { content: string; migrated: boolean } {
  if (containsHtmlTags(text)) return { content: text, migrated: false };
  return { content: plainTextToHtml(text), migrated: true };
}

/**
 * Rich-text markup in the form it is stored in. A one-line note typed into an empty editor
 * is a bare text run with no tag at all, which a later read would take for legacy plain
 * text and show its character references (`&lt;`, `&amp;`, `&nbsp;`) as typed text; such a
 * run is stored as a line of its own. Markup that holds a dialect tag, or only white space,
 * is kept as it is.
 */
export function storedRichText(html: string): string {
  if (html.trim() === "" || containsHtmlTags(html)) return html;
  return `<div>${html}</div>`;
}

// Markers of pieces set aside while a line is converted (private-use characters).
const ASIDE = "\ue000";
const MADE = "\ue001";
const END = "\ue002";

const KEPT_INLINE_TAG_START = /<\/?(?:u|span|font|strong|em|del|b|i|s|br|code)(?=[\s/>])/gi;

/** `text` with each of the pieces (in order, not overlapping) replaced by what `make` gives for it. */
function replacePieces<T extends { at: number; end: number }>(text: string, pieces: Iterable<T>, make: (piece: T) => string): string {
  let out = "";
  let done = 0;
  for (const piece of pieces) {
    out += text.slice(done, piece.at) + make(piece);
    done = piece.end;
  }
  return out + text.slice(done);
}

/**
 * The Markdown links of a line ("[label](target)", or with `image` "![alt](source)"), the
 * label holding no "]", the target no white space and no ")": what the expressions
 * `!?\[([^\]]*)\]\(([^\s)]+)\)` match, found in one pass. The expressions read the rest
 * of a line again from every "[" whose target does not close, which takes minutes for
 * a line of a megabyte; here the next "]" and the end of the next target are found once
 * for all the starts before them.
 */
function* markdownLinksOf(line: string, image: boolean): Generator<{ at: number; end: number; label: string; target: string }> {
  let labelEnd = -1;
  let targetEnd = -1;
  for (let open = line.indexOf(image ? "![" : "["); open !== -1; open = line.indexOf(image ? "![" : "[", open + 1)) {
    const labelStart = open + (image ? 2 : 1);
    if (labelEnd < labelStart) labelEnd = line.indexOf("]", labelStart);
    if (labelEnd === -1) return;
    if (line[labelEnd + 1] !== "(") continue;
    const targetStart = labelEnd + 2;
    if (targetEnd < targetStart) {
      targetEnd = targetStart;
      while (targetEnd < line.length && line[targetEnd] !== ")" && !/\s/.test(line[targetEnd])) targetEnd++;
    }
    if (targetEnd === targetStart || line[targetEnd] !== ")") continue;
    yield { at: open, end: targetEnd + 1, label: line.slice(labelStart, labelEnd), target: line.slice(targetStart, targetEnd) };
    open = targetEnd;
  }
}

/** One line of Markdown-ish text as inline HTML (emphasis, code, links, images). */
export function inlineMarkdownToHtml(line: string): string {
  const aside: string[] = [];
  const made: string[] = [];
  const keep = (list: string[], marker: string, piece: string) => {
    list.push(piece);
    return `${marker}${list.length - 1}${END}`;
  };
  // The marker characters that the line holds itself are set aside first, so that none
  // of them is read as a marker.
  const own = line.replace(/[\ue000-\ue002]/g, (marker) => keep(aside, ASIDE, marker));
  let text = replacePieces(own, tagsOf(own, KEPT_INLINE_TAG_START), ({ at, end }) => keep(aside, ASIDE, own.slice(at, end)));
  text = text.replace(/`([^`]+)`/g, (_m, code: string) => keep(made, MADE, `<code>${escapeHtml(code)}</code>`));
  text = replacePieces(text, markdownLinksOf(text, true), ({ label: alt, target: src }) => {
    const s = escapeHtml(src);
    return keep(made, MADE, `<img src="${s}" alt="${escapeHtml(alt)}" data-zindle-image="${s}">`);
  });
  text = replacePieces(text, markdownLinksOf(text, false), ({ label, target: href }) =>
    keep(made, MADE, `<a href="${escapeHtml(href)}">${escapeHtml(label)}</a>`),
  );
  text = escapeHtml(text);
  text = text
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/~~(.+?)~~/g, "<del>$1</del>")
    .replace(/\*([^*]+)\*/g, "<em>$1</em>");
  // A link or image made from text that held a code span holds that span's marker.
  const restore = (s: string, marker: string, list: string[]): string =>
    s.replace(new RegExp(`${marker}(\\d+)${END}`, "g"), (_m, i: string) => restore(list[Number(i)] ?? "", marker, list));
  return restore(restore(text, MADE, made), ASIDE, aside);
}

/** Plain or Markdown-ish text as note HTML, line by line (indentation is not kept). */
export function plainTextToHtml(text: string): string {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  let out = "";
  let paragraph: string[] = [];
  let listKind: "ul" | "ol" | null = null;
  let listItems: string[] = [];
  let quote: string[] = [];
  let inFence = false;
  let fence: string[] = [];

  const flushParagraph = () => {
    if (paragraph.length > 0) out += `<p>${paragraph.map(inlineMarkdownToHtml).join("<br>")}</p>`;
    paragraph = [];
  };
  const flushList = () => {
    if (listKind && listItems.length > 0) {
      out += `<${listKind}>${listItems.map((item) => `<li>${inlineMarkdownToHtml(item)}</li>`).join("")}</${listKind}>`;
    }
    listKind = null;
    listItems = [];
  };
  const flushQuote = () => {
    if (quote.length > 0) out += `<blockquote><p>${inlineMarkdownToHtml(quote.join(" "))}</p></blockquote>`;
    quote = [];
  };
  const flushAll = () => {
    flushParagraph();
    flushList();
    flushQuote();
  };
  const writeFence = () => {
    out += `<pre><code>${escapeHtml(fence.join("\n"))}</code></pre>`;
    fence = [];
  };

  for (const raw of lines) {
    const line = raw.trim();
    if (line.startsWith("```")) {
      flushAll();
      if (inFence) {
        writeFence();
        inFence = false;
      } else {
        inFence = true;
      }
      continue;
    }
    if (inFence) {
      fence.push(raw);
      continue;
    }
    if (line === "") {
      flushAll();
      continue;
    }
    if (/^(?:-{3,}|\*{3,}|_{3,})$/.test(line)) {
      flushAll();
      out += "<hr>";
      continue;
    }
    const heading = /^(#{1,5})\s+(.*)$/.exec(line);
    if (heading) {
      flushAll();
      const level = heading[1].length;
      out += `<h${level}>${inlineMarkdownToHtml(heading[2])}</h${level}>`;
      continue;
    }
    const quoted = /^> ?(.*)$/.exec(line);
    if (quoted) {
      flushParagraph();
      flushList();
      quote.push(quoted[1]);
      continue;
    }
    const bullet = /^[-*+]\s+(.*)$/.exec(line);
    const numbered = bullet ? null : /^\d+\.\s+(.*)$/.exec(line);
    if (bullet || numbered) {
      const kind = bullet ? "ul" : "ol";
      flushParagraph();
      flushQuote();
      if (listKind !== kind) flushList();
      listKind = kind;
      listItems.push((bullet ?? numbered)![1]);
      continue;
    }
    if (/^!\[[^\]]*\]\([^\s)]+\)$/.test(line)) {
      flushAll();
      out += inlineMarkdownToHtml(line);
      continue;
    }
    flushList();
    flushQuote();
    paragraph.push(line);
  }
  if (inFence && fence.length > 0) writeFence();
  flushAll();
  return out;
}
