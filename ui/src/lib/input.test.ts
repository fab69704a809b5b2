import { describe, expect, test } from "vitest";
import { dismissKeyboard, isEnterKey } from "./input";

describe("isEnterKey", () => {
  test.each([
    { key: "Enter", keyCode: 0, want: true },
    { key: "Go", keyCode: 0, want: true },
    { key: "Done", keyCode: 0, want: true },
    { key: "Send", keyCode: 0, want: true },
    { key: "Unidentified", keyCode: 13, want: true },
    { key: "a", keyCode: 65, want: false },
    { key: "Tab", keyCode: 9, want: false },
  ])("$key / $keyCode", ({ key, keyCode, want }) => {
    expect(isEnterKey({ key, keyCode })).toBe(want);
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
