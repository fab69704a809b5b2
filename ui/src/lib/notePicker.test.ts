import { describe, expect, test } from "vitest";
import { note } from "../test/notes";
import type { NoteMetadata } from "./noteTypes";
import { insertNoteSections } from "./notePicker";

/** Each section as "name: id@depth ...". */
const shape = (notes: NoteMetadata[], query = "") =>
  insertNoteSections(notes, query).map((s) => `${s.name}: ${s.rows.map((r) => `${r.note.id}@${r.depth}`).join(" ")}`);

describe("insertNoteSections", () => {
  test.each<[string, NoteMetadata[], string, string[]]>([
    [
      "categories in text order, the uncategorized notes last, the given order kept",
      [note("u1"), note("w2", { category: "工作" }), note("a1", { category: "A" }), note("w1", { category: "工作" })],
      "",
      ["A: a1@0", "工作: w2@0 w1@0", ": u1@0"],
    ],
    [
      "a child whose parent lies in another category is listed under its parent",
      [note("p", { category: "工作" }), note("c", { category: "生活", parentId: "p" }), note("g", { parentId: "c" })],
      "",
      ["工作: p@0 c@1 g@2"],
    ],
    [
      "a child whose parent does not match is a top-level note of its own category",
      [note("p", { title: "周报", category: "工作" }), note("c", { title: "周报附件", category: "生活", parentId: "p" }), note("x", { title: "日记" })],
      "附件",
      ["生活: c@0"],
    ],
    [
      "notes in a loop of parents are still listed once",
      [note("a", { parentId: "b" }), note("b", { parentId: "a" }), note("s", { parentId: "s" })],
      "",
      [": s@0 a@0 b@1"],
    ],
    ["nothing matching gives no section", [note("a", { title: "周报" })], "月报", []],
  ])("%s", (_label, notes, query, want) => {
    expect(shape(notes, query)).toEqual(want);
  });
});
