import { describe, expect, test } from "vitest";
import { compareNotes, readNoteSortMode, readNoteSortReversed, type NoteSortMode } from "./noteSort";
import type { NoteMetadata } from "./noteTypes";
import { note } from "../test/notes";


const sortIds = (notes: NoteMetadata[], mode: NoteSortMode, reversed: boolean) =>
  [...notes].sort((a, b) => compareNotes(a, b, mode, reversed)).map((n) => n.id);

describe("compareNotes", () => {
  const sameTime = [note("b"), note("a"), note("c")];
  const withPin = [note("b"), note("a"), note("z", { pinned: true })];
  const times = [
    note("old", { createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-03-01T00:00:00Z" }),
    note("new", { createdAt: "2026-02-01T00:00:00Z", updatedAt: "2026-01-15T00:00:00Z" }),
  ];
  const manual = [
    note("m2", { manualOrder: 2 }),
    note("m0-older", { manualOrder: 0, updatedAt: "2026-01-01T00:00:00Z" }),
    note("m0-newer", { manualOrder: 0, updatedAt: "2026-02-01T00:00:00Z" }),
    note("pin", { manualOrder: 9, pinned: true }),
  ];
  const named = [note("1", { title: "乙" }), note("2", { title: "", preview: "甲 preview" }), note("3", { title: "  " })];

  test.each([
    ["equal createdAt falls back to id ascending", sameTime, "created", false, ["a", "b", "c"]],
    ["the direction flag reverses the tie-break", sameTime, "created", true, ["c", "b", "a"]],
    ["a pinned note stays first in the default direction", withPin, "created", false, ["z", "a", "b"]],
    ["a pinned note stays first when reversed", withPin, "created", true, ["z", "b", "a"]],
    ["created: newest createdAt first", times, "created", false, ["new", "old"]],
    ["modified: newest updatedAt first", times, "modified", false, ["old", "new"]],
    ["modified reversed: oldest updatedAt first", times, "modified", true, ["new", "old"]],
    ["an unknown mode sorts like created", times, "bogus", false, ["new", "old"]],
    ["manual: order, then newest updatedAt, pin first", manual, "manual", false, ["pin", "m0-newer", "m0-older", "m2"]],
    ["manual ignores the direction flag", manual, "manual", true, ["pin", "m0-newer", "m0-older", "m2"]],
    ["name compares display titles by pinyin, not code units", named, "name", false, ["2", "3", "1"]],
  ] as const)("%s", (_label, notes, mode, reversed, expected) => {
    expect(sortIds([...notes], mode as NoteSortMode, reversed)).toEqual(expected);
  });
});

describe("stored sort preferences", () => {
  test.each([
    [null, "created"],
    ["modified", "modified"],
    ["name", "name"],
    ["manual", "manual"],
    ["MANUAL", "created"],
    ["", "created"],
  ])("mode %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("zindle:note-sort:v1", stored);
    expect(readNoteSortMode()).toBe(expected);
  });

  test.each([
    [null, false],
    ["1", true],
    ["0", false],
    ["true", false],
  ])("direction %j reads as reversed=%s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("zindle:note-sort-asc:v1", stored);
    expect(readNoteSortReversed()).toBe(expected);
  });
});
