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
  test("a different length gives a new list that still keeps the unchanged records", () => {
    const prev = [a, b];
    const next = stableNoteList(prev, [{ ...a }]);
    expect(next).not.toBe(prev);
    expect(next).toEqual([a]);
    expect(next[0]).toBe(a);
  });

  // Entries as the note list has them: a save moves its note to the top, a pin or a
  // move changes a field but not the time of the last change.
  const note = (id: string, more: object = {}) => ({
    id,
    title: id,
    updatedAt: "2026-01-01T00:00:00Z",
    pinned: false,
    parentId: null as string | null,
    manualOrder: 0,
    ...more,
  });
  const n1 = note("1");
  const n2 = note("2");
  const n3 = note("3");
  test.each([
    { name: "saved note moved to the top", next: [note("2", { updatedAt: "2026-01-02T00:00:00Z" }), { ...n1 }, { ...n3 }], kept: ["1", "3"] },
    { name: "pinned, same time", next: [{ ...n1 }, note("2", { pinned: true }), { ...n3 }], kept: ["1", "3"] },
    { name: "parent set, same time", next: [{ ...n1 }, { ...n2 }, note("3", { parentId: "1" })], kept: ["1", "2"] },
    { name: "created in front", next: [note("4"), { ...n1 }, { ...n2 }, { ...n3 }], kept: ["1", "2", "3"] },
    { name: "order swapped only", next: [{ ...n3 }, { ...n2 }, { ...n1 }], kept: ["1", "2", "3"] },
    { name: "a field added", next: [{ ...n1, extra: 1 }, { ...n2 }, { ...n3 }], kept: ["2", "3"] },
  ])("by id: $name", ({ next, kept }) => {
    const prev = [n1, n2, n3];
    const merged = stableNoteList(prev, next);
    expect(merged).not.toBe(prev);
    expect(merged).toEqual(next);
    for (const record of merged) {
      const old = prev.find((p) => p.id === record.id);
      expect(record === old).toBe(kept.includes(record.id));
    }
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
