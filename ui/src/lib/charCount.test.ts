import { describe, expect, test } from "vitest";
import { countVisibleChars, noteCharCount } from "./charCount";

test.each([
  ["", 0],
  ["  \n\t ", 0],
  ["中文 text", 6],
  ["a\u00a0b\u3000c", 3],
  ["😀😀", 2],
  ["a\uD800b", 3],
])("%j has %i visible characters", (text, expected) => {
  expect(countVisibleChars(text)).toBe(expected);
});

describe("a note's count", () => {
  test.each([
    ["CJK paragraphs", "<p>今天天气很好，我们去公园。</p><p>明天见</p>", false, 16],
    ["emoji, a joined family as its code points", "<p>😀 家人👨‍👩‍👧 ok</p>", false, 10],
    ["pictures count nothing", '<p>图<img src="asset://localhost/data/images/n/p1.png" alt="截图">片</p><div><img src="x.png"></div>', false, 2],
    ["entities as one character, a no-break space as space", "<p>a&nbsp;b &amp; c &lt;d&gt; &quot;e&quot;</p>", false, 10],
    ["lists, line breaks, headings, quotes", "<ul><li>一</li><li>二<br>三</li></ul><h1>标题</h1><blockquote>引用</blockquote>", false, 7],
    ["tables and links", '<table><tr><td>格</td><td>子</td></tr></table><p><a href="https://example.com" data-zindle-url="">https://example.com</a></p>', false, 21],
    ["checklist lines, the block mark's character dropped", '<div data-zindle-todo="">待办</div><p>\ue003标记</p>', false, 4],
    ["Markdown headings, emphasis and code", "# 标题\n\n正文，**粗体** 和 _斜体_ 还有 `code`。", true, 17],
    ["Markdown pictures and links", "![截图](images/n/p1.png)\n\n[链接](https://example.com) 和 [[笔记]]", true, 9],
    ["Markdown fences, lists, quotes", "```js\nconst a = 1;\n```\n\n- 一\n- 二\n1. 三\n> 引用 😀", true, 6],
    ["Markdown strike-through and numbers mid-line", "~~删除~~ ~单~ 3.14 1) 项", true, 12],
  ])("%s", (_, display, markdown, expected) => {
    expect(noteCharCount(display, markdown)).toBe(expected);
  });
});
