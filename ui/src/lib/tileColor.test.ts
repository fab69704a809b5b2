import { afterEach, describe, expect, test } from "vitest";
import { normalizeTileColor, resolveTileColor } from "./tileColor";

describe("normalizeTileColor", () => {
  test.each([
    ["#ABCDEF", "#abcdef"],
    ["abcdef", "#abcdef"],
    ["#ABC", "#aabbcc"],
    ["f0a", "#ff00aa"],
    ["#abcde", "#f6f3ec"],
    ["#ggg", "#f6f3ec"],
    ["", "#f6f3ec"],
    [null, "#f6f3ec"],
    [undefined, "#f6f3ec"],
  ])("%s -> %s", (input, want) => {
    expect(normalizeTileColor(input)).toBe(want);
  });
});

describe("resolveTileColor", () => {
  afterEach(() => document.documentElement.removeAttribute("data-theme"));
  test.each([
    { mode: "system", theme: "dark", color: "#123456", want: "#191919" },
    { mode: "system", theme: "light", color: "#123456", want: "#f6f3ec" },
    { mode: "custom", theme: "dark", color: "#123456", want: "#123456" },
    { mode: "custom", theme: "dark", color: "nope", want: "#f6f3ec" },
  ])("$mode in $theme", ({ mode, theme, color, want }) => {
    document.documentElement.setAttribute("data-theme", theme);
    expect(resolveTileColor(mode, color)).toBe(want);
  });
});
