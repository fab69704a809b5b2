import { describe, expect, test } from "vitest";
import { stableNameList, stableNoteList } from "./stableList";

describe("stableNoteList", () => {
  const a = { id: "a", title: "A" };
  const b = { id: "b", title: "B" };
  test("an unchanged list returns the previous list object", () => {
    const prev = [a, b];
    expect(stableNoteList(prev, [{ ...a }, { ...b }])).toBe(prev);
  });
  test("a changed record is replaced and the others kept", () => {
    const prev = [a, b];
    const next = stableNoteList(prev, [{ ...a }, { id: "b", title: "B2" }]);
    expect(next).not.toBe(prev);
    expect(next[0]).toBe(a);
    expect(next[1]).toEqual({ id: "b", title: "B2" });
  });
  test("a different length takes the new list", () => {
    const next = [{ ...a }];
    expect(stableNoteList([a, b], next)).toBe(next);
  });
});

describe("stableNameList", () => {
  test.each([
    { prev: ["a", "b"], next: ["a", "b"], same: true },
    { prev: ["a", "b"], next: ["b", "a"], same: false },
    { prev: ["a"], next: ["a", "b"], same: false },
  ])("$prev vs $next", ({ prev, next, same }) => {
    expect(stableNameList(prev, next) === prev).toBe(same);
  });
});
