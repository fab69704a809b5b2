import { describe, expect, test } from "vitest";
import { replaceBracketSpans, replaceTags } from "./textSpans";

const texts = [
  "",
  "plain",
  "<p>a</p><br/>b",
  "x < y and <b>bold</b> < z",
  "a > b <",
  "![alt](images/a.png) and [link](x.md) [ ] task [x]",
  "![a]b](c) ![oops [a](b [c](d)",
  "[![inner](i.png)](outer.md)",
  "![](p.png)![](q.png)",
  "[a\nb](c\nd) ![x](y",
  "]( [ ]( ![",
];

describe("text spans", () => {
  test.each(texts)("%j gives what the regular expressions give", (text) => {
    expect(replaceTags(text, "#")).toBe(text.replace(/<[^>]*>/g, "#"));
    expect(replaceBracketSpans(text, "![", () => " ")).toBe(text.replace(/!\[[^\]]*\]\([^)]*\)/g, " "));
    expect(replaceBracketSpans(text, "[", (label) => `{${label}}`)).toBe(text.replace(/\[([^\]]*)\]\([^)]*\)/g, "{$1}"));
  });

  // Half a megabyte of openers without their close: one scan, not one per opener.
  test.each([
    ["less-than signs", "x < y ".repeat(100_000)],
    ["image openers", "![".repeat(250_000) + "]"],
    ["link openers", "[a](".repeat(125_000)],
  ])("a note full of %s is filtered at once", (_label, text) => {
    expect(replaceTags(text, " ")).toBe(text);
    expect(replaceBracketSpans(text, "![", () => " ")).toBe(text);
    expect(replaceBracketSpans(text, "[", (label) => label)).toBe(text);
  });
});
