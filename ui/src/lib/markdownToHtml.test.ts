import { describe, expect, test } from "vitest";
import { containsHtmlTags, inlineMarkdownToHtml, migrateLegacyContent, plainTextToHtml, storedRichText } from "./markdownToHtml";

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

describe("storedRichText", () => {
  test.each([
    ["a &lt;b&gt; &amp; c&nbsp; d", "<div>a &lt;b&gt; &amp; c&nbsp; d</div>"],
    ["<b>x</b> &amp; y", "<div><b>x</b> &amp; y</div>"],
    ["first<div>second</div>", "first<div>second</div>"],
    ["<p>kept</p>", "<p>kept</p>"],
    ["", ""],
    [" ", " "],
  ])("stores %j as %j", (markup, stored) => {
    expect(storedRichText(markup)).toBe(stored);
  });

  test("what it stores reads back as the same markup", () => {
    const typed = "x &lt; y &amp;&amp; z";
    expect(migrateLegacyContent(storedRichText(typed))).toEqual({ content: `<div>${typed}</div>`, migrated: false });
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
    ["[[a](b) [c](d e) [f](g", '<a href="b">[a</a> [c](d e) [f](g'],
    ["![](x) ![a]y(z) ![b](c)", '<img src="x" alt="" data-zindle-image="x"> ![a]y(z) <img src="c" alt="b" data-zindle-image="c">'],
    ["<span <b>x</b>", "<span <b>x</b>"],
    // Private-use characters (a font's own characters) keep their place, also where they
    // look like the pieces the conversion sets aside.
    ["甲\ue0000\ue002乙 \ue001\ue0011\ue002 `c`", "甲\ue0000\ue002乙 \ue001\ue0011\ue002 <code>c</code>"],
    ["**\ue0000\ue002** [\ue0020](x)", '<strong>\ue0000\ue002</strong> <a href="x">\ue0020</a>'],
  ])("%j", (line, html) => {
    expect(inlineMarkdownToHtml(line)).toBe(html);
  });
});

describe("a line of a megabyte", () => {
  // Pieces that open and never close: each start must not read the rest of the line again.
  test.each([
    ["links", "[a](b"],
    ["images", "![a](b"],
    ["kept tags", "<span "],
    ["dialect tags", "<p "],
  ])("of %s that never close converts at once", (_name, piece) => {
    const line = piece.repeat(Math.ceil(1_000_000 / piece.length));
    const started = performance.now();
    expect(plainTextToHtml(line)).toContain(piece.replace("<", "&lt;"));
    expect(containsHtmlTags(line)).toBe(false);
    expect(performance.now() - started).toBeLessThan(3_000);
  }, 120_000);
});
