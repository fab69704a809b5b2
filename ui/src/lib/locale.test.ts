import { describe, expect, test } from "vitest";
import { deepMerge, pickLocale, resolveLocale } from "./locale";

describe("resolveLocale", () => {
  test.each([
    ["zh-CN", "zh-CN"],
    ["en-US", "en-US"],
    ["zh-HK", "zh-HK"],
    ["zh-Hant-TW", "zh-HK"],
    ["zh-TW", "zh-HK"],
    ["zh-MO", "zh-HK"],
    ["zh-hant", "zh-HK"],
    ["en-GB", "en-US"],
    ["EN", "en-US"],
    ["zh-SG", "zh-CN"],
    ["zh-Hans-CN", "zh-CN"],
    ["zh", "zh-CN"],
    ["  en-us  ", "en-US"],
    ["fr-FR", undefined],
    ["", undefined],
    ["   ", undefined],
    [null, undefined],
    ["not a tag!!", undefined],
  ])("%s -> %s", (tag, want) => {
    expect(resolveLocale(tag)).toBe(want);
  });
});

describe("pickLocale", () => {
  test.each([
    { configured: "fr-FR", webview: "en-US", want: "en-US" },
    { configured: "fr-FR", webview: "fr", want: "zh-CN" },
    { configured: " ", webview: "zh-TW", want: "zh-HK" },
    { configured: undefined, webview: undefined, want: "zh-CN" },
    { configured: "en", webview: "zh-HK", want: "en-US" },
  ])("$configured / $webview -> $want", ({ configured, webview, want }) => {
    expect(pickLocale(configured, webview)).toBe(want);
  });
});

describe("deepMerge", () => {
  test("merges nested tables and lets the second win elsewhere", () => {
    const first = { a: "1", g: { x: "x1", y: "y1" }, h: { z: "z1" } };
    const second = { g: { y: "y2" }, h: "flat", n: "new" };
    expect(deepMerge(first, second)).toEqual({ a: "1", g: { x: "x1", y: "y2" }, h: "flat", n: "new" });
    expect(first.g.y).toBe("y1");
  });
});
