import { describe, expect, test } from "vitest";
import { LINES_PER_BLOCK, insertPlainTextAt, plainTextFragment } from "./plainTextInsert";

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
