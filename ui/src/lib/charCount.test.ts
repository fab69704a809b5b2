import { describe, expect, test } from "vitest";
import { countVisibleChars, noteCharCount, startNoteCount } from "./charCount";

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

const NOTES: [string, string, boolean, number][] = [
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
];

/** A count made in slices of `slice` characters, run to its end. */
function slicedCount(display: string, markdown: boolean, slice: number): number {
  const count = startNoteCount(display, markdown, slice);
  let steps = 0;
  while (!count.step()) expect((steps += 1)).toBeLessThanOrEqual(display.length);
  return count.total;
}

describe("a note's count", () => {
  test.each(NOTES)("%s", (_, display, markdown, expected) => {
    expect(noteCharCount(display, markdown)).toBe(expected);
  });
});

describe("a note's count made in slices", () => {
  // Every slice length, so slices end inside each tag, entity, picture and surrogate pair.
  test.each([
    ...NOTES,
    ["a surrogate pair whose halves a tag parts", "<p>\uD83D<b></b>\uDE00 \uD83D</p><p>\uDE00</p>", false, 2],
    ["a pair joined across a no-break space", "<p>\uD83D&nbsp;\uDE00</p>", false, 1],
    ["an entity parted by a tag or a block", "<p>&nb<i></i>sp;&l<div>t;</div></p><div>&amp;lt;</div>", false, 8],
    ["text outside tags: a stray bracket, an open script", "<p>a < b</p><p>c > d</p><script>x<p>y</p>", false, 4],
    ["a style and a script closed later", "<p>一</p><STYLE>p{}</style ><p>二<script src='a>b'>z</script></p>", false, 2],
  ])("%s", (_, display, markdown, expected) => {
    const whole = noteCharCount(display, markdown);
    expect(whole).toBe(expected);
    for (let slice = 1; slice <= display.length + 1; slice += 1) {
      expect({ slice, count: slicedCount(display, markdown, slice) }).toEqual({ slice, count: whole });
    }
  });

  test("random markup of tags, entities, marks and surrogates counts as the whole text does", () => {
    const parts = ["<p>", "</p>", "<div>", "<br>", "<b>", "</b>", "<img src=x>", "<", ">", "&", "nbsp;", "lt;",
      "amp;", "quot;", "\uD83D", "\uDE00", " ", "\n", "\u00a0", "\ue003", "<script>", "</script>", "a", "中"];
    let seed = 42;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    for (let round = 0; round < 300; round += 1) {
      const html = Array.from({ length: 5 + next(40) }, () => parts[next(parts.length)]).join("");
      const slice = 1 + next(12);
      expect({ html, slice, count: slicedCount(html, false, slice) }).toEqual({
        html,
        slice,
        count: noteCharCount(html, false),
      });
    }
  });

  test("each UTF-16 unit is white space or not as in the whole-text count", () => {
    const differ: number[] = [];
    for (let code = 0; code <= 0xffff; code += 1) {
      const text = `a${String.fromCharCode(code)}`;
      const count = startNoteCount(text, false, 1);
      while (!count.step());
      if (count.total !== noteCharCount(text, false)) differ.push(code);
    }
    expect(differ).toEqual([]);
  });

  test("a big note is counted in many steps", () => {
    const html = "<p>段落的文字 &amp; 😀</p>".repeat(20000);
    const count = startNoteCount(html, false);
    let steps = 1;
    while (!count.step()) steps += 1;
    expect(steps).toBeGreaterThan(html.length / (64 * 1024));
    expect(count.total).toBe(noteCharCount(html, false));
  });
});
