import { describe, expect, test } from "vitest";
import { LARGE_MARKUP, LINES_PER_BLOCK, MANY_BLOCKS, insertMarkupAt, insertPlainTextAt, largeMarkupFragment, plainTextFragment } from "./plainTextInsert";

function surfaceWith(html: string): HTMLElement {
  document.body.innerHTML = `<div id="s" contenteditable="true">${html}</div>`;
  return document.getElementById("s")!;
}

function caretIn(node: Node, start: number, end = start): Range {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  return range;
}

describe("plain text as nodes", () => {
  test.each([
    ["one line", "abc", "abc"],
    ["LF, CR LF and CR line ends", "a\nb\r\nc\rd", "a<br>b<br>c<br>d"],
    ["empty lines kept as breaks", "a\n\nb", "a<br><br>b"],
    ["markup stays text", '<img src=x onerror="alert(1)">&amp;', "&lt;img src=x onerror=\"alert(1)\"&gt;&amp;amp;"],
  ])("%s", (_name, text, html) => {
    const holder = document.createElement("div");
    holder.appendChild(plainTextFragment(text));
    expect(holder.innerHTML).toBe(html);
    expect(holder.querySelector("img")).toBeNull();
  });
});

describe("inserting plain text at the caret", () => {
  test("replaces the selection and leaves the caret after the text", () => {
    const surface = surfaceWith("<p>hello world</p>");
    const text = surface.querySelector("p")!.firstChild!;
    insertPlainTextAt(surface, caretIn(text, 6, 11), "big\npaste");
    expect(surface.innerHTML).toBe("<p>hello big<br>paste</p>");
    const caret = document.getSelection()!.getRangeAt(0);
    expect(caret.collapsed).toBe(true);
    const after = document.createRange();
    after.setStart(caret.startContainer, caret.startOffset);
    after.setEnd(surface, surface.childNodes.length);
    expect(after.toString()).toBe("");
  });

  test("a caret outside the surface appends at its end", () => {
    const surface = surfaceWith("<p>start</p>");
    const outside = document.createElement("div");
    document.body.appendChild(outside);
    insertPlainTextAt(surface, caretIn(outside, 0), "end");
    insertPlainTextAt(surface, null, "!");
    expect(surface.innerHTML).toBe("<p>start</p>end!");
  });

  test("megabytes of lines arrive whole, first and last line included, in paragraphs of a bounded size", () => {
    const surface = surfaceWith("<p>x</p><p>after</p>");
    const lines = Array.from({ length: 5_000 }, (_, i) => `line ${i} of a long log`);
    insertPlainTextAt(surface, caretIn(surface.querySelector("p")!.firstChild!, 1), lines.join("\n"));
    const paragraphs = [...surface.querySelectorAll("p")];
    expect(paragraphs).toHaveLength(Math.ceil(lines.length / LINES_PER_BLOCK) + 1);
    for (const p of paragraphs) expect(p.querySelectorAll("br").length).toBeLessThan(LINES_PER_BLOCK);
    const shown = paragraphs.slice(0, -1).map((p) => p.innerHTML.split("<br>")).flat();
    expect(shown).toEqual(["xline 0 of a long log", ...lines.slice(1)]);
    expect(paragraphs.at(-1)!.outerHTML).toBe("<p>after</p>");
  });
});

describe("many lines pasted into a paragraph split it into paragraphs like it", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => `l${i}`);
  const html = (lines: string[]) => lines.join("<br>");
  const first = many(LINES_PER_BLOCK);
  const second = many(LINES_PER_BLOCK + 1).slice(LINES_PER_BLOCK);
  test.each([
    ["the text after the caret follows the last line", '<p style="text-align: center;">ab<b>cd</b></p>', 1, [...first, ...second], `<p style="text-align: center;">a${html(first)}</p><p style="text-align: center;">${second[0]}b<b>cd</b></p>`],
    ["an empty last line is kept and holds the caret", "<p>ab</p>", 2, [...first, ""], `<p>ab${html(first)}</p><p><br></p>`],
    ["a list item takes the lines inline", "<ul><li>ab</li></ul>", 1, [...first, ...second], `<ul><li>a${html([...first, ...second])}b</li></ul>`],
  ])("%s", (_name, start, offset, lines, expected) => {
    const surface = surfaceWith(start);
    const text = surface.querySelector("p, li")!.firstChild!;
    insertPlainTextAt(surface, caretIn(text, offset), lines.join("\n"));
    expect(surface.innerHTML).toBe(expected);
    // The caret ends after the last pasted line.
    const caret = document.getSelection()!.getRangeAt(0);
    const before = document.createRange();
    before.setStart(surface, 0);
    before.setEnd(caret.startContainer, caret.startOffset);
    expect(before.toString().endsWith(lines.filter((l) => l !== "").at(-1)!)).toBe(true);
  });
});

describe("big markup inserted as nodes", () => {
  const fragmentOf = (html: string) => {
    const template = document.createElement("template");
    template.innerHTML = html;
    return template.content;
  };
  /** The surface's text before the caret. */
  const beforeCaret = (surface: HTMLElement) => {
    const caret = document.getSelection()!.getRangeAt(0);
    const before = document.createRange();
    before.setStart(surface, 0);
    before.setEnd(caret.startContainer, caret.startOffset);
    return before.toString();
  };

  // As the engine inserts them (its results in Chromium and WebKitGTK, but for the span it
  // wraps around a joined block's text to keep that block's alignment).
  test.each([
    ["inline markup goes in at the caret", "<p>ab</p>", 1, "<b>x</b>y", "<p>a<b>x</b>yb</p>", "axy"],
    ["the first and last lines join the two halves of the line", "<p>start</p><p>end</p>", 2, "<p>a</p><p>b</p><p>c</p>", "<p>sta</p><p>b</p><p>cart</p><p>end</p>", "stabc"],
    ["at the line's end the last line stays a line", "<p>start</p><p>end</p>", 5, "<p>a</p><p>b</p><p>c</p>", "<p>starta</p><p>b</p><p>c</p><p>end</p>", "startabc"],
    [
      "the halves keep the kind and alignment of the line",
      '<div style="text-align: center;">start</div>',
      2,
      '<p style="text-align: right;">a</p><p>b</p><p style="text-align: right;">c</p>',
      '<div style="text-align: center;">sta</div><p>b</p><div style="text-align: center;">cart</div>',
      "stabc",
    ],
    ["inline markup at the edges joins the halves, the lines stay", "<p>start</p>", 2, "x<p>a</p><p>b</p>y", "<p>stx</p><p>a</p><p>b</p><p>yart</p>", "stxaby"],
    ["a list or a heading at an edge stays whole", "<p>start</p>", 2, "<h1>a</h1><p>b</p><ul><li>c</li></ul>", "<p>st</p><h1>a</h1><p>b</p><ul><li>c</li></ul><p>art</p>", "stabc"],
    ["at the line's start", "<p>start</p>", 0, "<p>a</p><p>b</p>", "<p>a</p><p>bstart</p>", "ab"],
    ["into an empty line", "<p><br></p>", 0, "<p>a</p><p>b</p>", "<p>a</p><p>b</p>", "ab"],
    ["one long line into the line", "<p>start</p>", 2, "<p>a<b>b</b></p>", "<p>sta<b>b</b>art</p>", "stab"],
  ])("%s", (_name, start, offset, markup, expected, textBefore) => {
    const surface = surfaceWith(start);
    const line = surface.firstElementChild!;
    const node = line.firstChild instanceof Text ? line.firstChild : line;
    expect(insertMarkupAt(surface, caretIn(node, offset), fragmentOf(markup))).toBe(true);
    expect(surface.innerHTML).toBe(expected);
    expect(beforeCaret(surface)).toBe(textBefore);
  });

  test("between two lines the blocks go in there", () => {
    const surface = surfaceWith("<p>a</p><p>b</p>");
    expect(insertMarkupAt(surface, caretIn(surface, 1), fragmentOf("<p>1</p><p>2</p>"))).toBe(true);
    expect(surface.innerHTML).toBe("<p>a</p><p>1</p><p>2</p><p>b</p>");
  });

  test("a selection over two lines is replaced", () => {
    const surface = surfaceWith("<p>abc</p><p>def</p>");
    const range = document.createRange();
    range.setStart(surface.firstElementChild!.firstChild!, 1);
    range.setEnd(surface.lastElementChild!.firstChild!, 2);
    expect(insertMarkupAt(surface, range, fragmentOf("<p>1</p><p>2</p>"))).toBe(true);
    expect(surface.innerHTML).toBe("<p>a1</p><p>2</p><p>f</p>");
  });

  test.each([
    ["a list item", "<ul><li>ab</li></ul>"],
    ["a checklist line", '<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>ab</div>'],
    ["a table cell", "<table><tbody><tr><td>ab</td></tr></tbody></table>"],
  ])("blocks are left to the engine in %s", (_name, start) => {
    const surface = surfaceWith(start);
    const text = Array.from(surface.querySelectorAll("li, div, td")).at(-1)!.lastChild!;
    expect(insertMarkupAt(surface, caretIn(text, 1), fragmentOf("<p>1</p>"))).toBe(false);
    expect(surface.innerHTML).toBe(start);
  });

  test("markup goes in as nodes from a size or a number of blocks on", () => {
    const blocks = (n: number) => "<p>a</p>".repeat(n);
    expect(largeMarkupFragment(blocks(MANY_BLOCKS))).toBeNull();
    expect(largeMarkupFragment(blocks(MANY_BLOCKS + 1))?.childNodes).toHaveLength(MANY_BLOCKS + 1);
    expect(largeMarkupFragment("x".repeat(LARGE_MARKUP))).not.toBeNull();
    expect(largeMarkupFragment("x".repeat(LARGE_MARKUP - 1))).toBeNull();
    // Parsed inert: nothing of it runs or loads before it is put in.
    expect(largeMarkupFragment(`<img src="x" onerror="throw 1">${blocks(MANY_BLOCKS + 1)}`)?.firstChild).toBeInstanceOf(HTMLImageElement);
  });
});
