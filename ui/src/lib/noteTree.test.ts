import { describe, expect, test } from "vitest";
import { buildNoteTree, dropOrder, groupNotesByCategory, noteGrouping } from "./noteTree";
import { replaceOrAddNote } from "./noteFilter";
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

  test.each([
    [
      "a chain",
      [note("p"), note("c", { parentId: "p" }), note("g", { parentId: "c" })],
      [
        ["p", [], ["c"]],
        ["c", ["p"], ["g"]],
        ["g", ["p", "c"], []],
      ],
    ],
    [
      // Siblings share one array of ancestors: a deeper level must not change it.
      "siblings with children of their own, and a second tree",
      [
        note("p"),
        note("c1", { parentId: "p" }),
        note("g1", { parentId: "c1" }),
        note("c2", { parentId: "p" }),
        note("g2", { parentId: "c2" }),
        note("g3", { parentId: "c2" }),
        note("q"),
        note("d", { parentId: "q" }),
      ],
      [
        ["p", [], ["c1", "c2"]],
        ["c1", ["p"], ["g1"]],
        ["g1", ["p", "c1"], []],
        ["c2", ["p"], ["g2", "g3"]],
        ["g2", ["p", "c2"], []],
        ["g3", ["p", "c2"], []],
        ["q", [], ["d"]],
        ["d", ["q"], []],
      ],
    ],
  ])("ancestors and child ids describe the emitted tree: %s", (_label, notes, expected) => {
    expect(buildNoteTree(notes).map((e) => [e.note.id, e.ancestors, e.childIds])).toEqual(expected);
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

describe("noteGrouping (remembers its last answer)", () => {
  // Forty notes newest first, every fourth in "work", two parents with children.
  const at = (i: number) => `2026-02-01T00:${String(59 - i).padStart(2, "0")}:00Z`;
  const base = Array.from({ length: 40 }, (_, i) =>
    note(`n${i}`, {
      title: `Note ${String.fromCharCode(65 + (i % 26))}${i}`,
      category: i % 4 === 0 ? "work" : "",
      createdAt: at(i),
      updatedAt: at(i),
      parentId: i === 7 || i === 9 ? "n5" : null,
      manualOrder: i % 5,
    }),
  );
  const later = "2026-03-01T00:00:00Z";
  const saved = (list: readonly NoteMetadata[], id: string, fields: Partial<NoteMetadata>) =>
    replaceOrAddNote(list, { ...list.find((n) => n.id === id)!, updatedAt: later, ...fields });
  const without = (list: readonly NoteMetadata[], id: string) => list.filter((n) => n.id !== id);
  const shapeOf = (groups: ReturnType<typeof groupNotesByCategory>) =>
    groups.map((g) => [g.category, g.entries.map((e) => [e.note.id, e.depth, e.descendantCount, e.ancestors, e.childIds])]);

  test.each([
    { name: "a save moves a note to the top", next: (l: readonly NoteMetadata[]) => saved(l, "n30", {}), untouched: ["work"] },
    { name: "a rename", next: (l: readonly NoteMetadata[]) => saved(l, "n11", { title: "Renamed" }), untouched: ["work"] },
    { name: "a move to another category", next: (l: readonly NoteMetadata[]) => saved(l, "n13", { category: "work" }), untouched: [] },
    { name: "a new note", next: (l: readonly NoteMetadata[]) => replaceOrAddNote(l, note("new", { createdAt: later, updatedAt: later, category: "work" })), untouched: [""] },
    { name: "a deleted note", next: (l: readonly NoteMetadata[]) => without(l, "n8"), untouched: [""] },
    { name: "a child put under another parent", next: (l: readonly NoteMetadata[]) => saved(l, "n9", { parentId: "n6" }), untouched: ["work"] },
    { name: "a parent deleted, its children become roots", next: (l: readonly NoteMetadata[]) => without(l, "n5"), untouched: ["work"] },
    { name: "a note pinned", next: (l: readonly NoteMetadata[]) => l.map((n) => (n.id === "n22" ? { ...n, pinned: true } : n)), untouched: ["work"] },
    { name: "a saved note ties with another by name", next: (l: readonly NoteMetadata[]) => saved(l, "n27", { title: "Note B1", createdAt: at(1) }), untouched: ["work"] },
    { name: "nothing changed but the list object", next: (l: readonly NoteMetadata[]) => [...l], untouched: ["", "work"] },
    { name: "many notes changed", next: (l: readonly NoteMetadata[]) => l.map((n) => ({ ...n })), untouched: [] },
  ])("$name: equal to grouping anew in every mode", ({ next, untouched }) => {
    for (const mode of ["created", "modified", "name", "manual"] as const) {
      for (const reversed of [false, true]) {
        const group = noteGrouping();
        const first = group(base, ["work", "idle"], mode, reversed, []);
        const changed = next(base);
        const again = group(changed, ["work", "idle"], mode, reversed, []);
        expect(shapeOf(again)).toEqual(shapeOf(groupNotesByCategory(changed, ["work", "idle"], mode, reversed, [])));
        for (const g of again) {
          const before = first.find((f) => f.category === g.category)!;
          if (untouched.includes(g.category) || g.category === "idle") expect(g).toBe(before);
        }
      }
    }
  });

  test("another sort mode groups anew", () => {
    const group = noteGrouping();
    const first = group(base, [], "created", false, []);
    const byName = group(base, [], "name", false, []);
    expect(byName[0]).not.toBe(first[0]);
    expect(shapeOf(byName)).toEqual(shapeOf(groupNotesByCategory(base, [], "name", false, [])));
  });
});
