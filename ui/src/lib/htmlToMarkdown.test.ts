import { describe, expect, test } from "vitest";
import { htmlToMarkdown } from "./htmlToMarkdown";
import { growthOverFourTimesTheSize } from "../test/growth";

describe("htmlToMarkdown", () => {
  test.each([
    ["", ""],
    ["<p>a</p><p>b</p>", "a\n\nb"],
    ["<h2> Title </h2>", "## Title"],
    ["<p><b> </b>x</p>", "x"],
    ["<p><strong>b</strong> <em>i</em> <u>u</u> <s>s</s> <code>c</code></p>", "**b** *i* <u>u</u> ~~s~~ `c`"],
    ['<p><a data-zindle-note="n1" href="zindle-note://n1">【Other】</a></p>', "【Other】"],
    ['<p><a href="https://e.com"></a></p>', "[https://e.com](https://e.com)"],
    [
      '<div data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true" contenteditable="false"></span>task</div>' +
        '<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>open</div>',
      "- [x] task\n\n- [ ] open",
    ],
    ['<ul><li data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true"></span>done</li><li>plain</li></ul>', "- [x] done\n- plain"],
    // What the editor stores for lines typed with Enter: the first line is bare text.
    ["line one<div>line two</div><div>line three</div>", "line one\n\nline two\n\nline three"],
    ["<b>bold</b> tail<div>next</div>", "**bold** tail\n\nnext"],
    ["one<br><div>two</div>", "one\n\ntwo"],
    [
      '<p>see <a data-zindle-url="https://e.com/x" data-expanded="false" href="https://e.com/x" title="https://e.com/x">【网址】</a></p>',
      "see [https://e.com/x](https://e.com/x)",
    ],
    ['<p><a data-zindle-url="https://e.com/x" data-expanded="true" href="https://e.com/x">https://e.com/x</a></p>', "[https://e.com/x](https://e.com/x)"],
    ['<p><a href="https://e.com/y">label</a></p>', "[label](https://e.com/y)"],
    ['<p><img data-zindle-image="images/n/a.png" src="asset://x" alt="pic" style="width:300px"></p>', "![pic](images/n/a.png)"],
    ["<ul><li>a</li><li>b<br>c</li></ul>", "- a\n- b\n  c"],
    ["<ol><li>x</li><li>y</li></ol>", "1. x\n2. y"],
    ["<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n  - b"],
    ["<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>", "- a\n  - b\n- c"],
    ["<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2"],
    ['<pre><code class="language-ts">let a = 1;\n</code></pre>', "```ts\nlet a = 1;\n```"],
    // Lines added with Enter inside a code block in the editor are br elements, not line feeds.
    ["<pre><code>a &lt;b&gt;\nb<br>c<br><br>d</code></pre>", "```\na <b>\nb\nc\n\nd\n```"],
    // The editor links a web address it loads, in a code block too.
    [
      '<pre><code>curl <a data-zindle-url="https://e.com/x?a=1&amp;b=2" data-expanded="false" href="https://e.com/x?a=1&amp;b=2">【网址】</a>\n</code></pre>',
      "```\ncurl https://e.com/x?a=1&b=2\n```",
    ],
    ['<p>run <code>open <a data-zindle-url="https://e.com/" data-expanded="false" href="https://e.com/">【网址】</a></code></p>', "run `open https://e.com/`"],
    [
      "<table><tr><td>h1</td><td>h2</td></tr><tr><td>a|b</td><td>c</td></tr></table>",
      "| h1 | h2 |\n| --- | --- |\n| a|b | c |",
    ],
    ['<p><span style="color:#e5484d">red</span>&nbsp;<font size="3">big</font></p>', "red big"],
    ["<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"],
  ])("%j", (html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });
});

test("a note of 40,000 lines (2.7 MB) converts in one pass, every line kept", () => {
  const note = (lines: number) =>
    Array.from({ length: lines }, (_, i) => `<div>line ${i} <b>bold</b> <a href="https://e.com/${i}">l</a></div>`).join("");
  const markdown = htmlToMarkdown(note(40_000));
  const lines = markdown.split("\n\n");
  expect(lines).toHaveLength(40_000);
  expect(lines[39_999]).toBe("line 39999 **bold** [l](https://e.com/39999)");
  // Each line used to be joined onto all the text before it: four times the lines took sixteen times as long.
  expect(growthOverFourTimesTheSize((size) => htmlToMarkdown(note(size)), 5_000)).toBeLessThan(9);
}, 120_000);

test("an outline of 8,000 items, each with a list nested the engine's way, converts in one pass", () => {
  // The engine's indent puts a nested list beside the item it belongs to, not inside it.
  const outline = (items: number) =>
    `<ul>${Array.from({ length: items }, (_, i) => `<li>item ${i} of the outline</li><ul><li>detail ${i}</li></ul>`).join("")}</ul>`;
  const lines = htmlToMarkdown(outline(8_000)).split("\n");
  expect(lines).toHaveLength(16_000);
  expect(lines.slice(-2)).toEqual(["- item 7999 of the outline", "  - detail 7999"]);
  // Each nested list used to copy all the items before it: four times the items took over ten times as long.
  expect(growthOverFourTimesTheSize((size) => htmlToMarkdown(outline(size)), 1_000)).toBeLessThan(7);
}, 120_000);
