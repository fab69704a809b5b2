import { describe, expect, test } from "vitest";
import { addExternalFile, externalFileTitle, isImportablePath } from "./externalFiles";

describe("externalFileTitle", () => {
  test.each([
    ["/home/u/docs/plan.md", "plan"],
    ["C:\\Users\\u\\Notes\\Todo.TXT", "Todo"],
    ["/tmp/readme.markdown", "readme.markdown"],
    ["/tmp/archive.md.bak", "archive.md.bak"],
    ["mixed/dir\\name.Md", "name"],
  ])("%s", (path, expected) => {
    expect(externalFileTitle(path)).toBe(expected);
  });
});

describe("external file list", () => {
  test("the same path is listed once, in opening order", () => {
    let list = addExternalFile([], "/a/one.md");
    list = addExternalFile(list, "/a/two.txt");
    list = addExternalFile(list, "/a/one.md");
    expect(list).toEqual([
      { id: "/a/one.md", title: "one", path: "/a/one.md" },
      { id: "/a/two.txt", title: "two", path: "/a/two.txt" },
    ]);
  });

  test.each([
    ["a.md", true],
    ["a.MARKDOWN", true],
    ["a.Txt", true],
    ["a.png", false],
    ["md", false],
  ])("%s importable: %s", (path, expected) => {
    expect(isImportablePath(path)).toBe(expected);
  });
});
