import { describe, expect, test } from "vitest";
import { replaceImagePathInHtml, replaceImagePathInMarkdown } from "./imagePathRewrite";

describe("replaceImagePathInMarkdown", () => {
  test.each([
    ['<img src="images/n/a.png" width="240">', '<img src="images/n/b.png" width="240">'],
    ["![x](images/n/a.png) and ![y](images/n/a.png)", "![x](images/n/b.png) and ![y](images/n/b.png)"],
    ["![x](images/n/a.png.bak) src='images/n/a.png'", "![x](images/n/a.png.bak) src='images/n/a.png'"],
    ['src="images/n/a+png"', 'src="images/n/a+png"'],
    // A target with a title, or in angle brackets, is the same target.
    ['![x](images/n/a.png "圈出") ![y](images/n/a.png \'t\')', '![x](images/n/b.png "圈出") ![y](images/n/b.png \'t\')'],
    ["![x](<images/n/a.png>) ![y]( images/n/a.png (t))", "![x](images/n/b.png) ![y]( images/n/b.png (t))"],
    ["![x](images/n/a.pngx \"t\") ![y](images/n/a.png/c)", "![x](images/n/a.pngx \"t\") ![y](images/n/a.png/c)"],
    ["![$&](images/n/a.png)", "![$&](images/n/b.png)"],
    // An img tag written by hand: any case, either quote, blanks around "=".
    ["<img src='images/n/a.png' width='240'>", "<img src='images/n/b.png' width='240'>"],
    ['<IMG SRC="images/n/a.png">\n<img alt="" src = "images/n/a.png">', '<IMG SRC="images/n/b.png">\n<img alt="" src = "images/n/b.png">'],
    ["<img src='images/n/a.png.bak'> <img data-src='images/n/a.png'>", "<img src='images/n/a.png.bak'> <img data-src='images/n/a.png'>"],
  ])("%j", (before, after) => {
    expect(replaceImagePathInMarkdown(before, "images/n/a.png", "images/n/b.png")).toBe(after);
  });
});

describe("replaceImagePathInHtml", () => {
  test("only the picture with the old stored path changes", () => {
    const html =
      '<p><img src="asset://old" data-zindle-image="images/n/a.png"><img src="asset://keep" data-zindle-image="images/n/c.png"></p>';
    expect(replaceImagePathInHtml(html, "images/n/a.png", "images/n/b.png", "asset://new")).toBe(
      '<p><img src="asset://new" data-zindle-image="images/n/b.png"><img src="asset://keep" data-zindle-image="images/n/c.png"></p>',
    );
  });
});
