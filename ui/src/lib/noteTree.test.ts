import { describe, expect, test } from "vitest";
import { buildNoteTree, dropOrder, groupNotesByCategory } from "./noteTree";
import { note } from "../test/notes";
import type { NoteMetadata } from "./noteTypes";

const shape = (notes: NoteMetadata[]) =>
  buildNoteTree(notes).map((e) => `${"  ".repeat(e.depth)}${e.note.id}(${e.descendantCount})`);

describe("buildNoteTree", () => {
  test.each([
    ["flat list keeps its order", [note("a"), note("b")], ["a(0)", "b(0)"]],
    [
      "children follow their parent in sort order",
      [note("c1", { parentId: "p" }), note("p"), note("c2", { parentId: "p" }), note("g", { parentId: "c1" })],
      ["p(3)", "  c1(1)", "    g(0)", "  c2(0)"],
    ],
    ["a note naming itself as parent is a root", [note("a", { parentId: "a" })], ["a(0)"]],
    ["a parent outside the group makes a root", [note("a", { parentId: "elsewhere" })], ["a(0)"]],
    ["a two-note cycle lists both once", [note("a", { parentId: "b" }), note("b", { parentId: "a" })], ["a(1)", "  b(0)"]],
    [
      "a three-note cycle with a hanging child lists every note once",
      [note("x", { parentId: "z" }), note("y", { parentId: "x" }), note("z", { parentId: "y" }), note("k", { parentId: "y" })],
      ["x(3)", "  y(2)", "    z(0)", "    k(0)"],
    ],
    [
      "a cycle beside a normal tree",
      [note("r"), note("a", { parentId: "b" }), note("c", { parentId: "r" }), note("b", { parentId: "a" })],
      ["r(1)", "  c(0)", "a(1)", "  b(0)"],
    ],
  ])("%s", (_label, notes, expected) => {
    const entries = buildNoteTree(notes);
    expect(shape(notes)).toEqual(expected);
    expect(new Set(entries.map((e) => e.note.id)).size).toBe(notes.length);
  });

  test("ancestors and child ids describe the emitted tree", () => {
    const entries = buildNoteTree([note("p"), note("c", { parentId: "p" }), note("g", { parentId: "c" })]);
    expect(entries.map((e) => [e.note.id, e.ancestors, e.childIds])).toEqual([
      ["p", [], ["c"]],
      ["c", ["p"], ["g"]],
      ["g", ["p", "c"], []],
    ]);
  });
});

describe("groupNotesByCategory", () => {
  const blocks = (...args: Parameters<typeof groupNotesByCategory>) =>
    groupNotesByCategory(...args).map((g) => `${g.category || "<none>"}:${g.entries.map((e) => e.note.id).join(",")}`);

  test.each([
    [
      "empty categories show, uncategorized last",
      [note("n1"), note("w1", { category: "work" })],
      ["work", "idle"],
      [],
      ["idle:", "work:w1", "<none>:n1"],
    ],
    [
      "stored order comes first by its place",
      [note("a1", { category: "a" }), note("b1", { category: "b" })],
      ["a", "b", "c"],
      ["b", "c"],
      ["b:b1", "c:", "a:a1"],
    ],
    [
      "a category only notes name still gets a block",
      [note("x1", { category: "ghost" })],
      [],
      [],
      ["ghost:x1"],
    ],
    [
      "without places: empty before filled, then by name",
      [note("z1", { category: "zeta" }), note("al1", { category: "alpha" })],
      ["zeta", "alpha", "empty2", "empty1"],
      [],
      ["empty1:", "empty2:", "alpha:al1", "zeta:z1"],
    ],
    [
      "the first occurrence in the order counts",
      [],
      ["a", "b"],
      ["b", "a", "b"],
      ["b:", "a:"],
    ],
  ])("%s", (_label, notes, categories, order, expected) => {
    expect(blocks(notes, categories, "created", false, order)).toEqual(expected);
  });

  test("a note whose parent sits in another category is top-level in its own", () => {
    const groups = groupNotesByCategory(
      [note("p", { category: "a" }), note("c", { category: "b", parentId: "p" })],
      ["a", "b"],
      "created",
      false,
      [],
    );
    const child = groups.find((g) => g.category === "b")!.entries[0];
    expect([child.note.id, child.depth]).toEqual(["c", 0]);
  });

  test("each group is sorted by the mode", () => {
    const groups = groupNotesByCategory(
      [note("b", { manualOrder: 1 }), note("a", { manualOrder: 2 }), note("c", { manualOrder: 0 })],
      [],
      "manual",
      false,
      [],
    );
    expect(groups[0].entries.map((e) => e.note.id)).toEqual(["c", "b", "a"]);
  });
});

describe("dropOrder", () => {
  test.each([
    ["no anchor appends", ["a", "b"], "x", null, false, ["a", "b", "x"]],
    ["before the anchor", ["a", "b", "c"], "x", "b", false, ["a", "x", "b", "c"]],
    ["after the anchor", ["a", "b", "c"], "x", "b", true, ["a", "b", "x", "c"]],
    ["an unknown anchor appends", ["a", "b"], "x", "q", false, ["a", "b", "x"]],
    ["moving inside the same category drops the old place", ["a", "x", "b"], "x", "b", true, ["a", "b", "x"]],
    ["the moved note as anchor appends", ["a", "x"], "x", "x", false, ["a", "x"]],
  ])("%s", (_label, rows, moved, anchor, after, expected) => {
    expect(dropOrder(rows, moved, anchor, after)).toEqual(expected);
  });
});
