import { describe, expect, test } from "vitest";
import { filterNotes, localNotePreview, noteDisplayTitle, noteFileSlug, replaceOrAddNote } from "./noteFilter";
import { note } from "../test/notes";
import type { NoteMetadata } from "./noteTypes";
import { markdownToPlainText } from "./plainText";

const ID = "0b6d3c1e-2f4a-4b5c-8d9e-0123456789ab";

describe("noteFileSlug", () => {
  test.each([
    [`${ID}_周报草稿.md`, ID, "周报草稿"],
    [`${ID}.md`, ID, ""],
    [`${ID}_notes.MD`, ID, "notes"],
    ["0B6D3C1E-2F4A-4B5C-8D9E-0123456789AB-legacy.md", "other", "legacy"],
    ["__plain.md", "x", "plain"],
    ["file.md.md", "x", "file.md"],
  ])("%s", (fileName, id, expected) => {
    expect(noteFileSlug({ id, fileName })).toBe(expected);
  });
});

describe("noteDisplayTitle", () => {
  test.each([
    [{ title: "  标题  ", preview: "x" }, "标题"],
    [{ title: " ", preview: "  一二三四五六七八九十一二三四五六七八九十多余  " }, "一二三四五六七八九十一二三四五六七八九十"],
    [{ title: "", preview: "   " }, "无标题笔记"],
  ])("%j", (fields, expected) => {
    expect(noteDisplayTitle(fields)).toBe(expected);
  });
});

describe("filterNotes", () => {
  const notes = [
    note(ID, { title: "Weekly", fileName: `${ID}_budget-plan.md` }),
    note("b", { title: "", preview: "groceries and milk" }),
    note("c", { title: "Other" }),
  ];
  test.each([
    ["   ", [ID, "b", "c"]],
    ["WEEK", [ID]],
    ["budget", [ID]],
    ["milk", ["b"]],
    [ID.slice(0, 8), []],
    ["nothing", []],
  ])("query %j", (query, expected) => {
    expect(filterNotes(notes, query).map((n) => n.id)).toEqual(expected);
  });

  test("no search keeps the list itself rather than a copy of every entry", () => {
    expect(filterNotes(notes, "")).toBe(notes);
    expect(filterNotes(notes, "  ")).toBe(notes);
  });
});

describe("localNotePreview", () => {
  const stripMd = (md: string) => md.replace(/^#+\s*/gm, "").replace(/\*\*/g, "");
  test.each([
    ["html", "<p>Hello&nbsp;<b>world</b></p><p>a &lt;b&gt; &amp; &quot;q&quot;</p>", 'Hello world a <b> & "q"'],
    ["html", "<p>see ![pic](images/x.png) here</p>", "see here"],
    ["markdown", "# Title\n\n**bold** text", "Title bold text"],
    ["html", `<p>${"字".repeat(100)}</p>`, "字".repeat(80)],
  ])("%s %j", (format, content, expected) => {
    expect(localNotePreview(content, format, stripMd)).toBe(expected);
  });

  // Half a megabyte of code or pasted text whose openers never close, previewed on every save.
  test.each([
    ["markdown", "if (i < n) i++;\n".repeat(30_000), "if (i < n) i++; ".repeat(5).slice(0, 80)],
    ["markdown", "[[a](".repeat(100_000), "[[a](".repeat(16)],
    ["html", "<p>" + "![x](".repeat(100_000) + "</p>", "![x](".repeat(16)],
  ])("a %s note full of unclosed openers previews at once", (format, content, expected) => {
    expect(localNotePreview(content, format, markdownToPlainText)).toBe(expected);
  });
});

describe("replaceOrAddNote", () => {
  test.each([
    [
      "replaces in place and re-sorts newest first",
      [note("a", { updatedAt: "2026-03-01" }), note("b", { updatedAt: "2026-02-01" })],
      note("b", { updatedAt: "2026-04-01" }),
      ["b", "a"],
    ],
    ["adds a new note in front", [note("a", { updatedAt: "2026-03-01" })], note("n", { updatedAt: "2026-03-01" }), ["n", "a"]],
  ])("%s", (_label, list, entry, expected) => {
    expect(replaceOrAddNote(list, entry).map((n) => n.id)).toEqual(expected);
  });

  // The list as the host gives it (newest first, ties kept in place) and a saved
  // note put into it: the same as sorting the whole list again, stably.
  const at = (day: number) => `2026-03-${String(day).padStart(2, "0")}`;
  const listed = [note("a", { updatedAt: at(9) }), note("b", { updatedAt: at(7) }), note("c", { updatedAt: at(7) }), note("d", { updatedAt: at(7) }), note("e", { updatedAt: at(2) })];
  const stableSort = (list: readonly NoteMetadata[], entry: NoteMetadata) => {
    const index = list.findIndex((n) => n.id === entry.id);
    const next = index >= 0 ? list.map((n, i) => (i === index ? entry : n)) : [entry, ...list];
    return next.map((n, i) => ({ n, i })).sort((x, y) => (x.n.updatedAt < y.n.updatedAt ? 1 : x.n.updatedAt > y.n.updatedAt ? -1 : x.i - y.i)).map((x) => x.n.id);
  };
  test.each([
    ["a saved note moves from the end to the top", listed, note("e", { updatedAt: at(10) })],
    ["a note keeps its place among notes of its time", listed, note("c", { title: "C" })],
    ["a note takes the time of others and goes behind the ones before it", listed, note("a", { updatedAt: at(7) })],
    ["a note moves back among older ones", listed, note("b", { updatedAt: at(1) })],
    ["an added note of a shared time goes first among them", listed, note("n", { updatedAt: at(7) })],
    ["an added oldest note goes last", listed, note("n", { updatedAt: at(1) })],
    ["a list out of order is sorted", [listed[4], ...listed.slice(0, 4)], note("c", { updatedAt: at(8) })],
    ["an empty list", [], note("n")],
  ])("as a stable sort: %s", (_label, list, entry) => {
    const next = replaceOrAddNote(list, entry);
    expect(next.map((n) => n.id)).toEqual(stableSort(list, entry));
    expect(next.find((n) => n.id === entry.id)).toBe(entry);
  });
});
