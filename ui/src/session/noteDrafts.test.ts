import { beforeEach, describe, expect, it, vi } from "vitest";

const kept = vi.hoisted(() => ({ calls: [] as string[][], fail: false }));
vi.mock("../api/commands", () => ({
  keepNoteDraft: async (title: string, content: string, format: string) => {
    kept.calls.push([title, content, format]);
    if (kept.fail) throw new Error("disk full");
    return `/config/drafts/${kept.calls.length}_${title}.${format === "html" ? "html" : "md"}`;
  },
}));

import { draftIn, draftsToName, keepDraftOnce, withDraft } from "./noteDrafts";

describe("the draft named in a save hand-off's failure", () => {
  it.each([
    ["a plain path", "/config/drafts/20261227-113000_周计划.html"],
    ["a path with spaces and the mark's words", "/home/a b/Draft kept at: x/草稿.md"],
  ])("comes back whole through the host's failure text: %s", (_, path) => {
    const failure = `window notepad-1 could not save: ${withDraft("找不到该笔记", path)}`;
    expect(draftIn(failure)).toBe(path);
  });

  it.each([
    ["no draft kept", withDraft("找不到该笔记", null)],
    ["a failure without the mark", "window main could not save: 保存失败"],
    ["no text at all", undefined],
  ])("is none for %s", (_, failure) => {
    expect(draftIn(failure)).toBeNull();
  });

  it.each<[string, string | null, unknown, string | null]>([
    ["only this window's", "/d/own.html", ["window main could not save: x"], "/d/own.html"],
    ["only the failing window's", null, [withDraft("x", "/d/pad.html")], "/d/pad.html"],
    ["both, each on its line", "/d/own.html", [withDraft("x", "/d/pad.html")], "/d/own.html\n/d/pad.html"],
    [
      "every failing window's, in the host's order",
      "/d/own.html",
      ["window main could not save: x", withDraft("x", "/d/pad.html"), withDraft("y", null), withDraft("z", "/d/tile.html")],
      "/d/own.html\n/d/pad.html\n/d/tile.html",
    ],
    ["the same one once", "/d/own.html", [withDraft("x", "/d/own.html")], "/d/own.html"],
    ["none", null, ["x"], null],
    ["none from a payload that is no list", null, withDraft("x", "/d/pad.html"), null],
  ])("a quit dialog names %s", (_, own, failure, named) => {
    expect(draftsToName(own, failure)).toBe(named);
  });
});

describe("keeping a draft", () => {
  beforeEach(() => {
    kept.calls = [];
    kept.fail = false;
  });

  it("keeps one file per text: asking again for the same text answers the same path, a changed text a new one", async () => {
    const first = await keepDraftOnce({ title: "便签", content: "<p>一</p>", format: "html" });
    expect(await keepDraftOnce({ title: "便签", content: "<p>一</p>", format: "html" })).toBe(first);
    expect(kept.calls).toHaveLength(1);
    const second = await keepDraftOnce({ title: "便签", content: "<p>一二</p>", format: "html" });
    expect(second).not.toBe(first);
    expect(kept.calls).toEqual([
      ["便签", "<p>一</p>", "html"],
      ["便签", "<p>一二</p>", "html"],
    ]);
  });

  it("answers null when the draft cannot be written, and tries again next time", async () => {
    kept.fail = true;
    expect(await keepDraftOnce({ title: "满盘", content: "字", format: "markdown" })).toBeNull();
    kept.fail = false;
    expect(await keepDraftOnce({ title: "满盘", content: "字", format: "markdown" })).toMatch(/满盘\.md$/);
    expect(kept.calls).toHaveLength(2);
  });
});
