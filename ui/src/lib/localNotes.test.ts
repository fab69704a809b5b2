import { describe, expect, test } from "vitest";
import { note } from "../test/notes";
import { LocalNoteEntries } from "./localNotes";
import type { NoteMetadata } from "./noteTypes";

const at = (day: number) => `2026-05-${String(day).padStart(2, "0")}T00:00:00Z`;
const listed = [note("a", { updatedAt: at(9) }), note("b", { updatedAt: at(8) }), note("c", { updatedAt: at(7) })];

describe("LocalNoteEntries.merge", () => {
  // `before` entries are recorded before the re-list's mark, `after` ones after it.
  test.each<{ name: string; before?: NoteMetadata[]; after?: NoteMetadata[]; forget?: string; list: NoteMetadata[]; ids: string[]; titles?: Record<string, string> }>([
    { name: "nothing of its own: the list as listed", list: listed, ids: ["a", "b", "c"] },
    {
      name: "a save answered after the list was asked for stays shown",
      after: [note("c", { updatedAt: at(10), title: "saved here" })],
      list: listed,
      ids: ["c", "a", "b"],
      titles: { c: "saved here" },
    },
    {
      name: "the list's newer version (saved elsewhere later) wins",
      after: [note("b", { updatedAt: at(8), title: "older here" })],
      list: [note("a", { updatedAt: at(9) }), note("b", { updatedAt: at(11), title: "elsewhere" }), note("c", { updatedAt: at(7) })],
      ids: ["a", "b", "c"],
      titles: { b: "elsewhere" },
    },
    {
      name: "a note made here after the list was asked for is added",
      after: [note("n", { updatedAt: at(12) })],
      list: listed,
      ids: ["n", "a", "b", "c"],
    },
    {
      name: "an answer from before the list was asked for is in the list already",
      before: [note("c", { updatedAt: at(10), title: "stale" })],
      list: listed,
      ids: ["a", "b", "c"],
      titles: { c: "c" },
    },
    {
      name: "a note deleted here is not brought back",
      after: [note("n", { updatedAt: at(12) })],
      forget: "n",
      list: listed,
      ids: ["a", "b", "c"],
    },
  ])("$name", ({ before = [], after = [], forget, list, ids, titles = {} }) => {
    const local = new LocalNoteEntries();
    for (const e of before) local.record(e);
    const mark = local.mark();
    for (const e of after) local.record(e);
    if (forget) local.forget(forget);
    const merged = local.merge(list, mark);
    expect(merged.map((n) => n.id)).toEqual(ids);
    for (const [id, title] of Object.entries(titles)) expect(merged.find((n) => n.id === id)?.title).toBe(title);
    if (before.length + after.length === 0 || (after.length === 0 && !forget)) expect(merged).toBe(list);
  });

  test("an entry the next re-list was asked for after is left to the host", () => {
    const local = new LocalNoteEntries();
    const first = local.mark();
    local.record(note("c", { updatedAt: at(10), title: "saved here" }));
    expect(local.merge(listed, first)[0].title).toBe("saved here");
    // The host's list read after the save: whatever it says about the note holds.
    const second = local.mark();
    const deletedElsewhere = listed.filter((n) => n.id !== "c");
    expect(local.merge(deletedElsewhere, second)).toBe(deletedElsewhere);
  });
});
