import { describe, expect, test } from "vitest";
import { captureCaretContext, findCaretByContext, getCaretTextOffset, setCaretTextOffset } from "./caretOffset";

describe("findCaretByContext", () => {
  test.each([
    ["the nearest of several occurrences", "ab|cd ab|cd ab|cd", { before: "ab", after: "cd", offset: 10 }, 12],
    ["the first when nearest", "abcd xx abcd", { before: "ab", after: "cd", offset: 0 }, 2],
    ["after the last before when the pair is gone", "ab__ ab__", { before: "ab", after: "cd", offset: 0 }, 7],
    ["the first after when before is gone", "zz cd cd", { before: "ab", after: "cd", offset: 7 }, 3],
    ["only an after context", "xx cd", { before: "", after: "cd", offset: 0 }, 3],
    ["nothing found", "other", { before: "ab", after: "cd", offset: 2 }, undefined],
    ["an empty context", "text", { before: "", after: "", offset: 2 }, undefined],
  ])("%s", (_name, text, context, expected) => {
    expect(findCaretByContext(text.replace(/\|/g, ""), context)).toBe(expected);
  });
});

describe("caret offsets", () => {
  function surfaceWith(html: string): HTMLElement {
    document.body.innerHTML = `<div id="s" contenteditable="true">${html}</div><p id="out">outside</p>`;
    return document.getElementById("s")!;
  }

  test.each([0, 3, 5, 9, 11])("offset %d survives a round trip over several text nodes", (offset) => {
    const surface = surfaceWith("<p>abc</p><p><b>de</b>fgh</p><p>ijk</p>");
    setCaretTextOffset(surface, offset);
    expect(getCaretTextOffset(surface)).toBe(offset);
  });

  test("an offset beyond the text puts the caret at the end", () => {
    const surface = surfaceWith("<p>abc</p>");
    setCaretTextOffset(surface, 99);
    expect(getCaretTextOffset(surface)).toBe(3);
  });

  test("a caret outside the surface has no offset or context", () => {
    const surface = surfaceWith("<p>abc</p>");
    const range = document.createRange();
    range.setStart(document.getElementById("out")!.firstChild!, 2);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    expect(getCaretTextOffset(surface)).toBeUndefined();
    expect(captureCaretContext(surface)).toBeUndefined();
  });

  test("the context holds up to 12 characters each side", () => {
    const surface = surfaceWith("<p>0123456789abcdefghij</p><p>KLMNOPQRSTUVWXYZ</p>");
    setCaretTextOffset(surface, 20);
    expect(captureCaretContext(surface)).toEqual({ before: "89abcdefghij", after: "KLMNOPQRSTUV", offset: 20 });
  });
});
