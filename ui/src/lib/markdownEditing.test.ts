import { describe, expect, test } from "vitest";
import {
  applyMarkdownFormat,
  clampSplitRatio,
  previewImageWidth,
  previewResizeWidth,
  removeMarkdownImage,
  resolvePreviewImageSrc,
  setMarkdownImageWidth,
  syncedScrollTop,
  type MarkdownAction,
  type MarkdownSamples,
} from "./markdownEditing";

/** The samples the editor passes in Simplified Chinese. */
const SAMPLES: MarkdownSamples = { bold: "粗体文本", italic: "斜体文本", heading: "标题", listItem: "列表项", code: "代码", quote: "引用文本" };

/** `[` and `]` mark the selection in both the input and the expected text. */
function run(marked: string, action: MarkdownAction): string {
  const start = marked.indexOf("[");
  const end = marked.indexOf("]") - 1;
  const text = marked.replace("[", "").replace("]", "");
  const edit = applyMarkdownFormat(text, start, end, action, SAMPLES);
  return `${edit.text.slice(0, edit.selectionStart)}[${edit.text.slice(edit.selectionStart, edit.selectionEnd)}]${edit.text.slice(edit.selectionEnd)}`;
}

test.each<[MarkdownAction, string, string]>([
  ["bold", "a []b", "a **[粗体文本]**b"],
  ["bold", "a [x]b", "a **[x]**b"],
  ["italic", "[w]", "*[w]*"],
  ["heading", "##### t[]", "# t[]"],
  ["heading", "### t[]", "#### t[]"],
  ["heading", "line\n[]", "line\n## [标题]"],
  ["heading", "some te[]xt", "## some te[]xt"],
  ["heading", "x [sel] y", "x ## [sel] y"],
  ["hr", "above[]below", "above\n---[]\nbelow"],
  ["hr", "above\n[]\nbelow", "above\n---[]\nbelow"],
  ["hr", "[]", "---[]"],
  ["ul", "[a\nb]", "[- a\n- b]"],
  ["ul", "[]", "- [列表项]"],
  ["ol", "[a\nb\nc]", "[1. a\n2. b\n3. c]"],
  ["ol", "[x]", "1. [x]"],
  ["quote", "[q]", "> [q]"],
  ["quote", "[]", "> [引用文本]"],
  ["code", "[a\nb]", "```\n[a\nb]\n```"],
  ["code", "[]", "`[代码]`"],
  ["inlineMath", "[]", "$[E=mc^2]$"],
  ["blockMath", "a[]b", "a\n$$\n[x^2 + y^2 = r^2]\n$$\nb"],
])("%s on %j", (action, input, expected) => {
  expect(run(input, action)).toBe(expected);
});

describe("image references", () => {
  const src = "images/n/a.png";
  test.each([
    [`<img src="${src}" width="240">`, 300, `<img src="${src}" width="300">`],
    [`<img src="${src}" alt="">`, 300, `<img width="300" src="${src}" alt="">`],
    [`<IMG src="${src}"> and <img src="${src}" width="1">`, 90, `<IMG width="90" src="${src}"> and <img src="${src}" width="1">`],
    [`![alt text](${src}) x ![b]( ${src} "title" )`, 120, `<img src="${src}" alt="" width="120"> x <img src="${src}" alt="" width="120">`],
    [`![a](images/n/other.png)`, 120, `![a](images/n/other.png)`],
    [`<img SRC="${src}"> <img src="images/n/A.png">`, 80, `<img width="80" SRC="${src}"> <img src="images/n/A.png">`],
    [`<img src="images/N/a.png" width="240">`, 80, `<img src="images/N/a.png" width="240">`],
  ])("setMarkdownImageWidth %j", (text, width, expected) => {
    expect(setMarkdownImageWidth(text, src, width)).toBe(expected);
  });

  test("setMarkdownImageWidth leaves the text for an empty source", () => {
    expect(setMarkdownImageWidth("![a]()", "", 100)).toBe("![a]()");
  });

  test.each([
    [`a\n  <img src="${src}" width="240">\t\nb`, "a\nb"],
    [`a\n<img src="${src}">\n<img src="${src}">\n`, `a\n<img src="${src}">\n`],
    [`x ![p](${src})\n![q](${src})\ny`, "xy"],
    [`keep ![p](images/n/b.png)`, `keep ![p](images/n/b.png)`],
    [`keep <img src="images/N/A.png">\n<IMG SRC="${src}">`, `keep <img src="images/N/A.png">\n`],
  ])("removeMarkdownImage %j", (text, expected) => {
    expect(removeMarkdownImage(text, src)).toBe(expected);
  });
});

describe("preview helpers", () => {
  const asset = (p: string) => `asset://localhost/${p}`;
  test.each([
    ["images/n/a.png", "/data", "asset://localhost//data/images/n/a.png"],
    ["images\\n\\a.png", "/data/", "asset://localhost//data/images/n/a.png"],
    ["images/n/a.png", null, "images/n/a.png"],
    ["https://web/x.png", "/data", "https://web/x.png"],
    ["", "/data", ""],
  ])("resolvePreviewImageSrc %j under %j", (src, base, expected) => {
    expect(resolvePreviewImageSrc(src, base, asset)).toBe(expected);
  });

  test.each([
    ["240", { width: "240px", maxWidth: "100%" }],
    [120, { width: "120px", maxWidth: "100%" }],
    ["0", { width: "50%" }],
    ["wide", { width: "50%" }],
    [null, { width: "50%" }],
  ])("previewImageWidth %j", (width, expected) => {
    expect(previewImageWidth(width)).toEqual(expected);
  });

  test.each([
    [0, 0.25],
    [0.6, 0.6],
    [1, 0.75],
    [Number.NaN, 0.5],
  ])("clampSplitRatio %d", (ratio, expected) => {
    expect(clampSplitRatio(ratio)).toBe(expected);
  });

  test.each([
    [{ scrollTop: 50, scrollHeight: 200, clientHeight: 100 }, { scrollTop: 0, scrollHeight: 500, clientHeight: 100 }, 200],
    [{ scrollTop: 0, scrollHeight: 100, clientHeight: 100 }, { scrollTop: 0, scrollHeight: 500, clientHeight: 100 }, undefined],
    [{ scrollTop: 10, scrollHeight: 300, clientHeight: 100 }, { scrollTop: 0, scrollHeight: 80, clientHeight: 100 }, undefined],
  ])("syncedScrollTop %#", (source, target, expected) => {
    expect(syncedScrollTop(source, target)).toBe(expected);
  });

  test.each([
    [200, 10, 1000, 220],
    [200, -100, 1000, 60],
    [200, 500, 700, 700],
  ])("previewResizeWidth from %d by %d within %d", (start, delta, limit, expected) => {
    expect(previewResizeWidth(start, delta, limit)).toBe(expected);
  });
});
