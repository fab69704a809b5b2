import { describe, expect, test } from "vitest";
import { syncConflictToast, syncPathLabel } from "./syncConflicts";

describe("syncPathLabel", () => {
  test.each([
    ["notes/3f2c9d1e_Weekly-plan.md", "Weekly-plan"],
    ["notes/Work/ab_Plan（desk）.md", "Plan（desk）"],
    ["notes/readme.md", "readme"],
    ["notes/abc_.md", ""],
    ["todos.json", "todos.json"],
    ["images/a1/photo.png", "photo.png"],
  ])("%s is shown as %s", (path, label) => {
    expect(syncPathLabel(path)).toBe(label);
  });
});

describe("syncConflictToast", () => {
  const noteCopy = { path: "notes/n1_Plan.md", copyPath: "notes/n2_Plan（desk）.md", reason: "云端与本地都改过这份文件" };
  const skipped = { path: "notes/Work", copyPath: "", reason: "本机在 notes/Work 的位置已有同名的文件夹或文件，无法写入，已跳过" };

  test("names each conflict, a note's other version by the note it became", () => {
    expect(syncConflictToast({ conflicts: [noteCopy, skipped] }, new Set())).toBe(
      "同步有 2 处冲突：「Plan」（另一版本在「Plan（desk）」）、「Work」",
    );
  });

  test("a conflict already shown is not shown again; a run without new ones shows nothing", () => {
    const shown = new Set<string>();
    syncConflictToast({ conflicts: [skipped] }, shown);
    expect(syncConflictToast({ conflicts: [skipped] }, shown)).toBeNull();
    expect(syncConflictToast({ conflicts: [skipped, noteCopy] }, shown)).toBe(
      "同步有 1 处冲突：「Plan」（另一版本在「Plan（desk）」）",
    );
    expect(syncConflictToast({ conflicts: [] }, shown)).toBeNull();
    expect(syncConflictToast(null, shown)).toBeNull();
  });
});
