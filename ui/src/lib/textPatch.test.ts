import { describe, expect, test } from "vitest";
import { getCaretTextOffset, setCaretTextOffset } from "./caretOffset";
import { changedSpan, moveCaret, patchTextInPlace } from "./textPatch";
import { mountEditable } from "../test/editable";

describe("changedSpan", () => {
  test.each([
    ["equal texts", "same", "same", null],
    ["one word replaced", "the cat sat", "the dog sat", { start: 4, oldEnd: 7, newEnd: 7 }],
    ["insertion", "ab", "aXb", { start: 1, oldEnd: 1, newEnd: 2 }],
    ["deletion at the end", "abc", "ab", { start: 2, oldEnd: 3, newEnd: 2 }],
    ["a surrogate pair is never split at the start", "x\u{1F600}", "x\u{1F601}", { start: 1, oldEnd: 3, newEnd: 3 }],
    ["a surrogate pair is never split at the end", "\u{1F600}y", "\u{1F601}y", { start: 0, oldEnd: 2, newEnd: 2 }],
  ])("%s", (_label, a, b, expected) => {
    expect(changedSpan(a, b)).toEqual(expected);
  });
});

describe("moveCaret", () => {
  const span = { start: 4, oldEnd: 7, newEnd: 9 };
  test.each([
    [2, 2],
    [4, 9],
    [6, 9],
    [7, 9],
    [10, 12],
  ])("caret %i -> %i", (offset, expected) => {
    expect(moveCaret(offset, span)).toBe(expected);
  });
});

describe("patchTextInPlace", () => {
  test("a changed word inside one text node is patched and the caret keeps its place in the text", () => {
    const root = mountEditable("<p>hello world, again</p>");
    const textNode = root.querySelector("p")!.firstChild;
    setCaretTextOffset(root, 17);
    expect(patchTextInPlace(root, "<p>hello brave new world, again</p>")).toBe(true);
    expect([root.innerHTML, root.querySelector("p")!.firstChild === textNode, getCaretTextOffset(root)]).toEqual([
      "<p>hello brave new world, again</p>",
      true,
      27,
    ]);
  });

  test.each([
    ["a change across two elements", "<p>one</p><p>two</p>", "<p>ONE</p><p>TWO</p>"],
    ["a change of markup only", "<p>bold</p>", "<p><b>bold</b></p>"],
  ])("%s is left to a full apply", (_label, before, after) => {
    const root = mountEditable(before);
    expect([patchTextInPlace(root, after), root.innerHTML]).toEqual([false, before]);
  });
});
