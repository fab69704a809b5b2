import { describe, expect, test } from "vitest";
import {
  buildImageHtml,
  buildNoteLinkHtml,
  imageMimeForPath,
  isTransparentCssValue,
  legacyFontSizeFor,
  nearestFontSizePreset,
  normalizeCssColor,
  noteLabel,
  parsePasteColor,
} from "./noteDialect";

test.each([
  [12, 2],
  [14, 2],
  [17, 3],
  [20, 4],
  [26, 5],
  [11.5, 1],
  [14.5, 2],
  [100, 7],
])("legacyFontSizeFor(%d) = %d", (px, size) => {
  expect(legacyFontSizeFor(px)).toBe(size);
});

test.each([
  [13, 12],
  [15.5, 14],
  [16, 17],
  [18.5, 17],
  [40, 26],
])("nearestFontSizePreset(%d) = %d", (px, preset) => {
  expect(nearestFontSizePreset(px).px).toBe(preset);
});

describe("colours", () => {
  test.each([
    ["#ABC", "#aabbcc"],
    [" #E5484D ", "#e5484d"],
    ["rgb(229, 72, 77)", "#e5484d"],
    ["rgba(229 72 77 / 0.5)", "#e5484d"],
    ["rgb(300, -4, 12.6)", "#ff000d"],
    ["Red", "red"],
    ["#12345", "#12345"],
  ])("normalizeCssColor %j", (value, expected) => {
    expect(normalizeCssColor(value)).toBe(expected);
  });

  test.each([
    ["#E5484D", "#e5484d"],
    ["rgb(229,72,77)", "#e5484d"],
    ["rgba(229, 72, 77, 0.4)", "#e5484d"],
    ["rgb(229.5, 72, 77)", undefined],
    ["rgb(229 72 77)", undefined],
    ["red", undefined],
  ])("parsePasteColor %j", (value, expected) => {
    expect(parsePasteColor(value)).toBe(expected);
  });

  test.each([
    ["transparent", true],
    ["INITIAL", true],
    ["revert-layer", true],
    ["#ffe58f00", true],
    ["rgba(0, 0, 0, 0)", true],
    ["rgba(0 0 0 / 0%)", true],
    ["rgba(0, 0, 0, 0.5)", false],
    ["#ffe58f", false],
    ["", false],
  ])("isTransparentCssValue %j = %s", (value, expected) => {
    expect(isTransparentCssValue(value)).toBe(expected);
  });
});

describe("element markup", () => {
  test.each([
    ["n1", "【Title】", '<a data-zindle-note="n1" href="zindle-note://n1">【Title】</a>'],
    ["n1", "  ", '<a data-zindle-note="n1" href="zindle-note://n1">无标题笔记</a>'],
    ['x"><script>', "<b>&", '<a data-zindle-note="x&quot;&gt;&lt;script&gt;" href="zindle-note://x&quot;&gt;&lt;script&gt;">&lt;b&gt;&amp;</a>'],
  ])("buildNoteLinkHtml(%j, %j)", (id, label, html) => {
    expect(buildNoteLinkHtml(id, label)).toBe(html);
  });

  test("buildImageHtml writes the stored path and the inserted width", () => {
    expect(buildImageHtml('asset://x/"a".png', "images/n/a.png")).toBe(
      '<img src="asset://x/&quot;a&quot;.png" data-zindle-image="images/n/a.png" style="width:240px">',
    );
  });

  test.each([
    [" Title ", "preview", "Title"],
    ["", "  一二三四五六七八九十一二三四五六七八九十多余 ", "一二三四五六七八九十一二三四五六七八九十"],
    ["", " ", "无标题笔记"],
  ])("noteLabel(%j, %j)", (title, preview, label) => {
    expect(noteLabel(title, preview)).toBe(label);
  });

  test.each([
    ["images/n/a.PNG", "image/png"],
    ["a.jpeg?v=2", "image/jpeg"],
    ["x.svg", "image/svg+xml"],
    ["x.heic", ""],
    ["noext", ""],
  ])("imageMimeForPath %j", (path, mime) => {
    expect(imageMimeForPath(path)).toBe(mime);
  });
});
