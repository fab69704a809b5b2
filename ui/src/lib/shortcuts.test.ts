import { describe, expect, test } from "vitest";
import { combinationText, heldKeysText, normalizeKeyName, recordedShortcut } from "./shortcuts";

describe("normalizeKeyName", () => {
  test.each([
    [" ", "Space", "Space"],
    ["k", "KeyK", "K"],
    ["\u001b", "BracketLeft", "["],
    ["\u001c", "Backslash", "\\"],
    ["\u0011", "KeyQ", "KeyQ"],
    ["F5", "F5", "F5"],
    ["ArrowUp", "ArrowUp", "ArrowUp"],
    // "+" joins the parts of a combination: its physical key stands for it.
    ["+", "Equal", "="],
    ["+", "NumpadAdd", "NumpadAdd"],
  ])("%j (%s) is %s", (key, code, want) => {
    expect(normalizeKeyName(key, code)).toBe(want);
  });
});

describe("recorded shortcuts", () => {
  test.each([
    [{ ctrl: true, alt: false, shift: true, meta: false, key: "K" }, { kind: "shortcut", value: "Ctrl+Shift+K" }],
    [{ ctrl: false, alt: false, shift: true, meta: false, key: "K" }, { kind: "needsModifier" }],
    [{ ctrl: false, alt: true, shift: false, meta: true, key: "F5" }, { kind: "shortcut", value: "Alt+Meta+F5" }],
    [{ ctrl: false, alt: false, shift: false, meta: false, key: "K" }, { kind: "needsModifier" }],
  ])("%j stores %j", (combination, want) => {
    expect(recordedShortcut(combinationText(combination))).toEqual(want);
  });

  test('Ctrl+Shift+"+" stores its key, not an empty one', () => {
    const key = normalizeKeyName("+", "Equal");
    expect(recordedShortcut(combinationText({ ctrl: true, alt: false, shift: true, meta: false, key }))).toEqual({ kind: "shortcut", value: "Ctrl+Shift+=" });
  });

  test("an empty recording clears", () => {
    expect(recordedShortcut("")).toEqual({ kind: "cleared" });
  });
});

describe("heldKeysText", () => {
  test.each([
    [["K", "Shift", "Control"], "Ctrl + Shift + K"],
    [["Meta", "ArrowLeft", "Alt"], "Alt + Meta + ←"],
    [["Backspace"], "←"],
  ])("%j shows %s", (held, want) => {
    expect(heldKeysText(held)).toBe(want);
  });
});
