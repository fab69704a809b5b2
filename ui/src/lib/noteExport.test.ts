import { describe, expect, test } from "vitest";
import { exportRecord, htmlToExportText, safeExportFileName, exportDefaultPath } from "./noteExport";

describe("safeExportFileName", () => {
  test.each([
    ["周报/草稿: v2", "周报_草稿_ v2"],
    ['a\\b*c?d"e<f>g|h', "a_b_c_d_e_f_g_h"],
    ["...", "无标题笔记"],
    ["  ..hidden  ", "hidden"],
    ["tab\there\u0001", "tabhere"],
    ["", "无标题笔记"],
    ["长".repeat(90), "长".repeat(80)],
    // 80 characters of four bytes each would not fit in a file name's 255 bytes with ".txt".
    ["😀".repeat(80), "😀".repeat(62)],
  ])("%j -> %j", (title, expected) => {
    expect(safeExportFileName(title)).toBe(expected);
  });
});

describe("htmlToExportText", () => {
  test.each([
    ["<p>one</p><p>two</p>", "one\ntwo"],
    ["<p>line<br>break</p>", "line\nbreak"],
    ['<p>pic <img src="x.png"> end</p>', "pic [图片] end"],
    ["<p>a&nbsp;b   </p><p></p><p></p><p></p><p>c</p>", "a b\n\nc"],
    ["<ul><li>x</li><li>y</li></ul><h2>H</h2>", "x\ny\nH"],
    ["line one<div>line two</div><div>line three</div>", "line one\nline two\nline three"],
    [
      '<p>see <a data-zindle-url="https://e.com/x" data-expanded="false" href="https://e.com/x">【网址】</a> now</p>',
      "see https://e.com/x now",
    ],
  ])("%j", (html, expected) => {
    expect(htmlToExportText(html)).toBe(expected);
  });
});

describe("exportRecord", () => {
  test.each([
    [{ title: "a/b:c", content: "<p>t</p>", format: "html" as const }, { fileName: "a_b_c.txt", mime: "text/plain", text: "t" }],
    [{ title: "..", content: "<p>t</p>", format: "html" as const }, { fileName: "无标题笔记.txt", mime: "text/plain", text: "t" }],
    [{ title: "md", content: "# x\n", format: "markdown" as const }, { fileName: "md.md", mime: "text/markdown", text: "# x\n" }],
  ])("%j", (note, expected) => {
    expect(exportRecord(note)).toEqual(expected);
  });
});

describe("exportDefaultPath", () => {
  test.each([
    ["the Desktop folder", "/home/u/桌面", "/home/u/桌面/周报.md"],
    ["a trailing slash", "/home/u/Desktop/", "/home/u/Desktop/周报.md"],
    ["no Desktop folder known", null, "周报.md"],
    ["an empty answer", "", "周报.md"],
  ])("%s", (_label, dir, want) => {
    expect(exportDefaultPath(dir, "周报.md")).toBe(want);
  });
});
