import { describe, expect, test } from "vitest";
import { insertPlainTextAt, plainTextFragment } from "./plainTextInsert";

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

  test("megabytes of lines arrive whole, first and last line included", () => {
    const surface = surfaceWith("<p>x</p>");
    const lines = Array.from({ length: 5_000 }, (_, i) => `line ${i} of a long log`);
    insertPlainTextAt(surface, caretIn(surface.querySelector("p")!.firstChild!, 1), lines.join("\n"));
    const p = surface.querySelector("p")!;
    expect(p.querySelectorAll("br")).toHaveLength(lines.length - 1);
    expect(p.textContent!.startsWith("xline 0 of a long logline 1 ")).toBe(true);
    expect(p.textContent!.endsWith("line 4998 of a long logline 4999 of a long log")).toBe(true);
  });
});
