import { describe, expect, test } from "vitest";
import { combinationText, heldKeysText, normalizeKeyName, recordedShortcut, sameShortcut } from "./shortcuts";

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
    // A shifted sign is recorded as the key it sits on, which the host can bind.
    ["!", "Digit1", "1"],
    [")", "Digit0", "0"],
    ["_", "Minus", "-"],
    ["?", "Slash", "/"],
    [":", "Semicolon", ";"],
    ['"', "Quote", "'"],
    ["{", "BracketLeft", "["],
    ["|", "Backslash", "\\"],
    ["~", "Backquote", "`"],
    ["<", "Comma", ","],
    // A layout's own sign on a digit key (AZERTY's "&" on 1) is that key too.
    ["&", "Digit1", "1"],
    // Signs off those keys stay as typed.
    ["*", "NumpadMultiply", "*"],
    ["7", "Digit7", "7"],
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

  test.each([
    ["+", "Equal", "Ctrl+Shift+="],
    ["!", "Digit1", "Ctrl+Shift+1"],
    ["?", "Slash", "Ctrl+Shift+/"],
  ])('Ctrl+Shift with %j stores its key, %s', (pressed, code, want) => {
    const key = normalizeKeyName(pressed, code);
    expect(recordedShortcut(combinationText({ ctrl: true, alt: false, shift: true, meta: false, key }))).toEqual({ kind: "shortcut", value: want });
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

describe("sameShortcut", () => {
  test.each([
    ["Ctrl+Space", "control + space", true],
    ["Alt+M", "Option+m", true],
    ["Ctrl+Alt+K", "Alt+Ctrl+K", true],
    ["Super+Shift+1", "Meta+Shift+1", true],
    ["Ctrl+Ctrl+K", "Ctrl+K", true],
    ["Ctrl+K", "Ctrl+Shift+K", false],
    ["Alt+M", "Alt+N", false],
    ["", "", false],
    ["K", "K", false],
    ["Hyper+K", "Hyper+K", false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameShortcut(a, b)).toBe(same);
  });
});
