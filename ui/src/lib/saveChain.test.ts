import { describe, expect, test } from "vitest";
import { autoSaveArmed, autoSaveDelay, editorBusy, nextSaveState, OpenGeneration, SaveChain, saveIsNeeded, type SaveEvent, type SaveState } from "./saveChain";

describe("nextSaveState", () => {
  test.each<[SaveState, SaveEvent, SaveState]>([
    ["idle", "open", "saved"],
    ["dirty", "open", "saved"],
    ["saved", "edit", "dirty"],
    ["error", "edit", "dirty"],
    ["saving", "edit", "dirty"],
    ["idle", "edit", "idle"],
    ["dirty", "saveStart", "saving"],
    ["saving", "saveDone", "saved"],
    ["saving", "saveDoneChanged", "dirty"],
    ["saving", "saveFailed", "error"],
    ["idle", "saveFailed", "idle"],
    ["saving", "clear", "idle"],
    ["error", "clear", "idle"],
  ])("%s --%s--> %s", (from, event, to) => {
    expect(nextSaveState(from, event)).toBe(to);
  });
});

describe("saveIsNeeded", () => {
  test.each<[SaveState, boolean, boolean]>([
    ["dirty", false, true],
    ["saved", false, false],
    ["error", false, true],
    ["saved", true, true],
    ["error", true, true],
    ["idle", true, false],
  ])("state %s force %s -> %s", (state, force, expected) => {
    expect(saveIsNeeded(state, force)).toBe(expected);
  });
});

describe("autoSaveArmed", () => {
  const on = { noteAutoSave: true, externalFileAutoSave: false };
  test.each([
    ["dirty note with note autosave", "dirty", true, false, on, true],
    ["dirty file without file autosave", "dirty", true, true, on, false],
    ["dirty file with file autosave", "dirty", true, true, { externalFileAutoSave: true }, true],
    ["settings not loaded", "dirty", true, false, null, false],
    ["saved note", "saved", true, false, on, false],
    ["error waits for the next edit", "error", true, false, on, false],
    ["nothing open", "dirty", false, false, on, false],
  ] as const)("%s", (_label, state, hasOpen, external, settings, expected) => {
    expect(autoSaveArmed(state, hasOpen, external, settings)).toBe(expected);
  });
});

describe("autoSaveDelay", () => {
  const on = { noteAutoSave: true, externalFileAutoSave: false };
  test.each([
    ["after an edit", "dirty", false, on, 900],
    ["while the last save failed", "error", false, on, 5000],
    ["a failed file save without file autosave", "error", true, on, null],
    ["a failed file save with file autosave", "error", true, { externalFileAutoSave: true }, 5000],
    ["a failed save with autosave off", "error", false, { noteAutoSave: false }, null],
    ["saved", "saved", false, on, null],
    ["saving", "saving", false, on, null],
  ] as const)("%s", (_label, state, external, settings, expected) => {
    expect(autoSaveDelay(state, true, external, settings)).toBe(expected);
    expect(autoSaveDelay(state, false, external, settings)).toBe(null);
  });
});

describe("editorBusy", () => {
  test.each([
    ["composing", { composing: true, lastEditAt: 0, now: 99999, state: "saved" }, true],
    ["edited 2 s ago", { composing: false, lastEditAt: 1000, now: 3000, state: "saved" }, true],
    ["edited 3 s ago", { composing: false, lastEditAt: 1000, now: 4000, state: "saved" }, false],
    ["dirty", { composing: false, lastEditAt: 0, now: 99999, state: "dirty" }, true],
    ["saving", { composing: false, lastEditAt: 0, now: 99999, state: "saving" }, true],
    ["its save failed", { composing: false, lastEditAt: 0, now: 99999, state: "error" }, true],
    ["saved long ago", { composing: false, lastEditAt: 0, now: 99999, state: "saved" }, false],
  ] as const)("%s", (_label, s, expected) => {
    expect(editorBusy(s)).toBe(expected);
  });
});

describe("SaveChain", () => {
  test("tasks run one after another, also after a failure", async () => {
    const chain = new SaveChain();
    const log: string[] = [];
    let release!: () => void;
    const first = chain.run(
      () =>
        new Promise<void>((resolve) => {
          log.push("first:start");
          release = () => {
            log.push("first:end");
            resolve();
          };
        }),
    );
    const second = chain.run(async () => {
      log.push("second");
      throw new Error("boom");
    });
    const third = chain.run(async () => {
      log.push("third");
      return 3;
    });
    await Promise.resolve();
    expect(log).toEqual(["first:start"]);
    release();
    await first;
    await expect(second).rejects.toThrow("boom");
    await expect(third).resolves.toBe(3);
    expect(log).toEqual(["first:start", "first:end", "second", "third"]);
  });
});

describe("OpenGeneration", () => {
  test("only the latest taken value is current", () => {
    const gen = new OpenGeneration();
    const a = gen.bump();
    const b = gen.bump();
    expect([gen.isCurrent(a), gen.isCurrent(b), gen.peek()]).toEqual([false, true, b]);
  });
});
