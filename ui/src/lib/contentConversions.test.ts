import { describe, expect, test } from "vitest";
import {
  buildSyncGuideHtml,
  containsHtmlTags,
  htmlToMarkdown,
  htmlToPlainText,
  htmlToTodoLines,
  inlineMarkdownToHtml,
  markdownToPlainText,
  migrateLegacyContent,
  normalizeImageSources,
  plainTextToHtml,
  resolveImageSources,
  selectionToPlainText,
  todoTextFromSelection,
} from "./contentConversions";

describe("containsHtmlTags and migrateLegacyContent", () => {
  test.each([
    ["<p>x</p>", true],
    ['<DIV class="a">x</DIV>', true],
    ["line<br/>next", true],
    ["<img src=x>", true],
    ["<b>bold</b> and <i>it</i>", false],
    ["a < b > c", false],
    ["<pre2>", false],
    ["", false],
  ])("%j holds a dialect tag: %s", (text, expected) => {
    expect(containsHtmlTags(text)).toBe(expected);
  });

  test.each([
    ["", { content: "", migrated: true }],
    ["<p>kept</p>", { content: "<p>kept</p>", migrated: false }],
    ["plain\nlines", { content: "<p>plain<br>lines</p>", migrated: true }],
    ["<b>x</b> y", { content: "<p><b>x</b> y</p>", migrated: true }],
  ])("migrates %j", (text, expected) => {
    expect(migrateLegacyContent(text)).toEqual(expected);
  });
});

describe("plainTextToHtml", () => {
  test.each([
    ["# one", "<h1>one</h1>"],
    ["## two", "<h2>two</h2>"],
    ["###### six", "<p>###### six</p>"],
    ["para\n- a\n- b", "<p>para</p><ul><li>a</li><li>b</li></ul>"],
    ["- a\npara", "<ul><li>a</li></ul><p>para</p>"],
    ["p1\n> q1\n> q2\np2", "<p>p1</p><blockquote><p>q1 q2</p></blockquote><p>p2</p>"],
    ["1. x\n2. y\n- z", "<ol><li>x</li><li>y</li></ol><ul><li>z</li></ul>"],
    ["a\n\nb", "<p>a</p><p>b</p>"],
    ["---\n***\n___", "<hr><hr><hr>"],
    ["```\n<b>\n  x\n```", "<pre><code>&lt;b&gt;\n  x</code></pre>"],
    ["text\n```\nopen fence", "<p>text</p><pre><code>open fence</code></pre>"],
    ["![a](images/n/x.png)", '<img src="images/n/x.png" alt="a" data-zindle-image="images/n/x.png">'],
    ["  - indented\n    - nested", "<ul><li>indented</li><li>nested</li></ul>"],
    ["- [ ] task", "<ul><li>[ ] task</li></ul>"],
    ["crlf\r\nline", "<p>crlf<br>line</p>"],
  ])("%j", (text, html) => {
    expect(plainTextToHtml(text)).toBe(html);
  });
});

describe("inlineMarkdownToHtml", () => {
  test.each([
    ["**b** *i* ~~d~~", "<strong>b</strong> <em>i</em> <del>d</del>"],
    ["a < b & \"c\"", "a &lt; b &amp; &quot;c&quot;"],
    ["`<img src=x>` and `<div>`", "<code>&lt;img src=x&gt;</code> and <code>&lt;div&gt;</code>"],
    ["`<b>x</b>`", "<code><b>x</b></code>"],
    ["[site](https://e.com/?a=1&b=2)", '<a href="https://e.com/?a=1&amp;b=2">site</a>'],
    ['[x"y](u)', '<a href="u">x&quot;y</a>'],
    ['<span style="color: red">kept</span> <script>', '<span style="color: red">kept</span> &lt;script&gt;'],
    ["__not em__", "__not em__"],
    ["[`code` here](https://e.com)", '<a href="https://e.com"><code>code</code> here</a>'],
  ])("%j", (line, html) => {
    expect(inlineMarkdownToHtml(line)).toBe(html);
  });
});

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
      '<div data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true" contenteditable="false"></span>task</div>',
      "task",
    ],
    ['<p><img data-zindle-image="images/n/a.png" src="asset://x" alt="pic" style="width:300px"></p>', "![pic](images/n/a.png)"],
    ["<ul><li>a</li><li>b<br>c</li></ul>", "- a\n- b\n  c"],
    ["<ol><li>x</li><li>y</li></ol>", "1. x\n2. y"],
    ["<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n  - b"],
    ["<ul><li>a</li><ul><li>b</li></ul><li>c</li></ul>", "- a\n  - b\n- c"],
    ["<blockquote><p>q1</p><p>q2</p></blockquote>", "> q1\n>\n> q2"],
    ['<pre><code class="language-ts">let a = 1;\n</code></pre>', "```ts\nlet a = 1;\n```"],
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

describe("plain text forms", () => {
  test.each([
    ["<p>a</p><p>b</p>", "a\nb\n"],
    ["x<br>y<BR/>z", "x\ny\nz"],
    ["<script>alert(1)</script><style>p{}</style>t", "t"],
    ["&lt;b&gt; &amp;lt; &quot;q&quot;&nbsp;!", '<b> &lt; "q" !'],
    ["<div>a</div>\n\n\n<div>b</div>", "a\n\nb\n"],
  ])("htmlToPlainText %j", (html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });

  test.each([
    ["# Head\n> quote\n- item\n  2. num", "Head\nquote\nitem\nnum"],
    ["**b** __u__ ~~d~~ `c` *e* _f_", "b u d c e f"],
    ["see [link](http://x) ![img](a.png)", "see link  "],
    ["a\n```\ncode\n```\nb", "a\n \nb"],
    ["a\n~~~\ncode\n~~~", "a\n "],
  ])("markdownToPlainText %j", (markdown, text) => {
    expect(markdownToPlainText(markdown)).toBe(text);
  });

  test("htmlToTodoLines keeps 50 non-empty lines of at most 60 characters", () => {
    const long = "x".repeat(70);
    const html = `<p>  first   line </p><p></p><p>${long}</p>` + Array.from({ length: 60 }, (_, i) => `<div>l${i}</div>`).join("");
    const lines = htmlToTodoLines(html);
    expect(lines.slice(0, 3)).toEqual(["first line", "x".repeat(60), "l0"]);
    expect(lines).toHaveLength(50);
  });

  test.each([
    ["  a\u00a0\u200b b\n\tc  ", "a b c"],
    ["\u200b\ufeff ", ""],
    ["汉".repeat(70), "汉".repeat(60)],
  ])("todoTextFromSelection %j", (text, expected) => {
    expect(todoTextFromSelection(text)).toBe(expected);
  });
});

describe("image sources", () => {
  test.each([
    [
      '<img src="asset://localhost/data/images/n/a.png" data-zindle-image="images/n/a.png" style="width:240px">',
      '<img src="images/n/a.png" data-zindle-image="images/n/a.png" style="width:240px">',
    ],
    ['<img data-zindle-image="images/n/a.png">', '<img data-zindle-image="images/n/a.png">'],
    ['<img src="https://web.site/pic.png">', '<img src="https://web.site/pic.png">'],
    [
      '<img src="http://asset.localhost/C:\\data\\images\\n\\b.png">',
      '<img data-zindle-image="images/n/b.png" src="images/n/b.png">',
    ],
    ['<img data-src="x/images/y.png" alt="a">', '<img data-src="x/images/y.png" alt="a">'],
    [
      '<img src="/__zv/asset/%2Fhome%2Fu%2Fdata%2Fimages%2Fn%2Fc.png">',
      '<img data-zindle-image="images/n/c.png" src="images/n/c.png">',
    ],
    [
      '<img src="/__zv/asset/%2Fd%2Fimages%2Fn%2Fa%22b%26lt.png?v=1&amp;w=2">',
      '<img data-zindle-image="images/n/a&quot;b&amp;lt.png?v=1&amp;w=2" src="images/n/a&quot;b&amp;lt.png?v=1&amp;w=2">',
    ],
  ])("normalizeImageSources %j", (html, expected) => {
    expect(normalizeImageSources(html)).toBe(expected);
  });

  const url = (path: string) => `asset://localhost/${path}`;
  test.each([
    ['<img src="images/n/a.png">', "/data", '<img src="asset://localhost//data/images/n/a.png">'],
    ['<img src="n/a.png">', "/data/", '<img src="asset://localhost//data/images/n/a.png">'],
    ['<img src="images\\n\\a.png">', "/data", '<img src="asset://localhost//data/images/n/a.png">'],
    ['<img src="HTTPS://x/y.png"><img src="data:image/png;base64,AA"><img src="blob:z"><img src="/__zv/asset/x">', "/data", null],
    ['<img src="images/n/a.png">', null, null],
  ])("resolveImageSources %j under %j", (html, base, expected) => {
    expect(resolveImageSources(html, base, url)).toBe(expected ?? html);
  });
});

describe("selectionToPlainText", () => {
  function rangeOver(html: string, from: string, to: string): Range {
    document.body.innerHTML = `<div id="root">${html}</div>`;
    const range = document.createRange();
    const find = (text: string) => {
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent === text) return n;
      throw new Error(`no text ${text}`);
    };
    range.setStart(find(from), 0);
    const end = find(to);
    range.setEnd(end, end.textContent!.length);
    return range;
  }

  test.each([
    ["<ol><li>one</li><li>two</li><li>three</li><li>four</li></ol>", "three", "four", "3. three\n4. four"],
    ["<ol><li>one</li><li>two</li></ol>", "one", "two", "1. one\n2. two"],
    ["<ul><li>a</li><li>b</li></ul>", "a", "b", "· a\n· b"],
    ["<p>intro</p><ol><li>x</li><li>y<ul><li>deep</li></ul></li></ol>", "intro", "deep", "intro\n1. x\n2. y\n    · deep"],
    ["<ol><li>one</li><li>two words here</li></ol>", "two words here", "two words here", "2. two words here"],
    ["<p>no list</p><p>at all</p>", "no list", "at all", undefined],
  ])("%j from %j to %j", (html, from, to, expected) => {
    expect(selectionToPlainText(rangeOver(html, from, to))).toBe(expected);
  });
});

test("the sync guide is escaped note paragraphs with line breaks", () => {
  const html = buildSyncGuideHtml();
  expect(html.startsWith("<p>")).toBe(true);
  expect(html).toContain("WebDAV");
  expect(html).toContain("<br>");
  expect(html).not.toMatch(/<(?!\/?p>|br>)/);
});
