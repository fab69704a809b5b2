import { describe, expect, test } from "vitest";
import {
  caretLineOf,
  insertChecklistLineAfter,
  markChecklistLine,
  onlyBoxesBeforeCaret,
  removeChecklistMark,
  toggleChecked,
  toggleChecklistAtCaret,
} from "./checklist";
import { TODO_BOX_HTML } from "./noteDialect";

const BOX = TODO_BOX_HTML;

function surfaceWith(html: string): HTMLElement {
  document.body.innerHTML = `<div id="s" contenteditable="true">${html}</div>`;
  return document.getElementById("s")!;
}

/** Puts a collapsed caret into the first text node equal to `text`, at `offset`. */
function caretIn(surface: HTMLElement, text: string, offset = 0): Range {
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.textContent === text) {
      const range = document.createRange();
      range.setStart(n, offset);
      range.collapse(true);
      const selection = document.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
      return range;
    }
  }
  throw new Error(`no text ${text}`);
}

describe("caretLineOf", () => {
  test.each([
    ["<p>a</p>", "a", "P"],
    ["<ul><li>one<ul><li>two</li></ul></li></ul>", "two", "LI"],
    ["<h2>h</h2>", "h", "H2"],
    ["bare text", "bare text", null],
    ["<span>inline</span>", "inline", null],
  ])("%s at %j", (html, text, tag) => {
    const surface = surfaceWith(html);
    caretIn(surface, text);
    const line = caretLineOf(surface, document.getSelection()!.getRangeAt(0).startContainer);
    expect(line?.tagName ?? null).toBe(tag);
  });
});

describe("markChecklistLine", () => {
  test.each([
    ["<p>plain</p>", "plain", "converted", `<p data-zindle-todo="true" data-checked="false">${BOX}plain</p>`],
    [
      `<div data-zindle-todo="true">no box</div>`,
      "no box",
      "already",
      `<div data-zindle-todo="true" data-checked="false">${BOX}no box</div>`,
    ],
    ["bare", "bare", "created", `<div data-zindle-todo="true" data-checked="false">${BOX}bare</div>`],
  ])("%s", (html, text, reason, expected) => {
    const surface = surfaceWith(html);
    caretIn(surface, text, 1);
    const result = markChecklistLine(surface);
    expect(result.reason).toBe(reason);
    expect(surface.innerHTML).toBe(expected);
  });

  test.each([
    ["a plain line", "<p>plain</p>", "plain"],
    ["bare text moved into a new line", "bare", "bare"],
  ])("%s keeps the caret where it was", (_name, html, text) => {
    const surface = surfaceWith(html);
    const range = caretIn(surface, text, 3);
    const node = range.startContainer;
    markChecklistLine(surface);
    const now = document.getSelection()!.getRangeAt(0);
    expect([now.startContainer, now.startOffset, now.collapsed]).toEqual([node, 3, true]);
  });

  test("without a caret in the surface a new line is made at its end", () => {
    const surface = surfaceWith("<p>x</p>");
    document.getSelection()!.removeAllRanges();
    expect(markChecklistLine(surface).reason).toBe("created");
    expect(surface.innerHTML).toBe(`<p>x</p><div data-zindle-todo="true" data-checked="false">${BOX}<br></div>`);
  });
});

describe("removing and toggling", () => {
  test("removing an outer line's mark keeps the boxes of nested lines", () => {
    const surface = surfaceWith(
      `<ul><li data-zindle-todo="true" data-checked="true">${BOX}outer<ul><li data-zindle-todo="true" data-checked="false">${BOX}inner</li></ul></li></ul>`,
    );
    const outer = surface.querySelector("li")!;
    expect(removeChecklistMark(outer)).toBe(true);
    expect(surface.innerHTML).toBe(
      `<ul><li>outer<ul><li data-zindle-todo="true" data-checked="false">${BOX}inner</li></ul></li></ul>`,
    );
    expect(removeChecklistMark(outer)).toBe(false);
  });

  test.each([
    [`<div data-zindle-todo="true" data-checked="false">${BOX}task</div>`, "removed", "<div>task</div>"],
    ["<p>line</p>", "added", `<p data-zindle-todo="true" data-checked="false">${BOX}line</p>`],
  ])("toggleChecklistAtCaret %s", (html, action, expected) => {
    const surface = surfaceWith(html);
    caretIn(surface, html.includes("task") ? "task" : "line", 2);
    expect(toggleChecklistAtCaret(surface).action).toBe(action);
    expect(surface.innerHTML).toBe(expected);
  });

  test.each([
    ["true", "false"],
    ["false", "true"],
    ["TRUE", "true"],
    ["yes", "true"],
  ])("toggleChecked flips data-checked %s to %s", (before, after) => {
    const surface = surfaceWith(`<div data-zindle-todo="true" data-checked="${before}">${BOX}<b>t</b></div>`);
    const line = toggleChecked(surface.querySelector("b")!.firstChild!);
    expect(line?.getAttribute("data-checked")).toBe(after);
  });

  test("a new checklist line follows with the same tag and takes the caret", () => {
    const surface = surfaceWith(`<p data-zindle-todo="true" data-checked="true">${BOX}done</p>`);
    const next = insertChecklistLineAfter(surface.querySelector("p")!);
    expect(surface.innerHTML).toBe(
      `<p data-zindle-todo="true" data-checked="true">${BOX}done</p><p data-zindle-todo="true" data-checked="false">${BOX}<br></p>`,
    );
    expect(next.contains(document.getSelection()!.getRangeAt(0).startContainer)).toBe(true);
  });
});

test.each([
  [`${BOX}text`, "text", 0, true],
  [`${BOX}text`, "text", 2, false],
  [`${BOX}<b>bold</b>`, "bold", 0, true],
  [`${BOX}<img src="x">after`, "after", 0, false],
  [`${BOX}a<b>bold</b>`, "bold", 0, false],
])("only boxes before the caret in %s at %j:%d: %s", (inner, text, offset, expected) => {
  const surface = surfaceWith(`<div data-zindle-todo="true">${inner}</div>`);
  const range = caretIn(surface, text, offset);
  expect(onlyBoxesBeforeCaret(surface.firstElementChild as HTMLElement, range)).toBe(expected);
});
