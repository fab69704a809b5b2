import { describe, expect, test } from "vitest";
import { dismissKeyboard, historyCommandOf, isEnterKey } from "./input";

describe("isEnterKey", () => {
  test.each([
    { key: "Enter", keyCode: 0, isComposing: false, want: true },
    { key: "Go", keyCode: 0, isComposing: false, want: true },
    { key: "Done", keyCode: 0, isComposing: false, want: true },
    { key: "Send", keyCode: 0, isComposing: false, want: true },
    { key: "Unidentified", keyCode: 13, isComposing: false, want: true },
    { key: "a", keyCode: 65, isComposing: false, want: false },
    { key: "Tab", keyCode: 9, isComposing: false, want: false },
    // The input method's own Enter: it picks a candidate or commits the letters typed.
    { key: "Enter", keyCode: 229, isComposing: true, want: false },
    { key: "Process", keyCode: 229, isComposing: true, want: false },
    { key: "Enter", keyCode: 13, isComposing: true, want: false },
    // WebKit: the Enter that ended the composition arrives after compositionend.
    { key: "Enter", keyCode: 229, isComposing: false, want: false },
  ])("$key / $keyCode / composing $isComposing", ({ key, keyCode, isComposing, want }) => {
    expect(isEnterKey({ key, keyCode, isComposing })).toBe(want);
  });
});

describe("dismissKeyboard", () => {
  test("takes the focus away", () => {
    const input = document.createElement("input");
    document.body.appendChild(input);
    input.focus();
    expect(document.activeElement).toBe(input);
    dismissKeyboard();
    expect(document.activeElement).not.toBe(input);
    input.remove();
  });
});

describe("historyCommandOf", () => {
  const keys = { ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, code: "" };
  test.each([
    [{ key: "z", ctrlKey: true }, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    [{ key: "y", ctrlKey: true }, "redo"],
    [{ key: "z", metaKey: true }, "undo"],
    // A keyboard layout whose Z key types another letter still undoes with the key in that place.
    [{ key: "я", code: "KeyZ", ctrlKey: true }, "undo"],
    [{ key: "z" }, null],
    [{ key: "z", ctrlKey: true, altKey: true }, null],
    [{ key: "Y", ctrlKey: true, shiftKey: true }, null],
    [{ key: "s", ctrlKey: true }, null],
  ])("%j -> %s", (event, want) => {
    expect(historyCommandOf({ ...keys, ...event })).toBe(want);
  });
});
