import { describe, expect, test } from "vitest";
import { htmlToPlainText, markdownToPlainText } from "./plainText";

describe("plain text forms", () => {
  test.each([
    ["<p>a</p><p>b</p>", "a\nb\n"],
    ["x<br>y<BR/>z", "x\ny\nz"],
    ["<script>alert(1)</script><style>p{}</style>t", "t"],
    ["&lt;b&gt; &amp;lt; &quot;q&quot;&nbsp;!", '<b> &lt; "q" !'],
    ["<div>a</div>\n\n\n<div>b</div>", "a\n\nb\n"],
    ["line one<div>line two</div><div>line three</div>", "line one\nline two\nline three\n"],
    ["<b>x</b> y<ul><li>item</li></ul>", "x y\nitem\n"],
    ["<div><span></span><div>inner</div></div>", "inner\n\n"],
  ])("htmlToPlainText %j", (html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });

  // Each block used to look back over all the text before it: a pasted log of tens of
  // thousands of paragraphs took minutes to count, and its note to open.
  test("a note of many thousands of paragraphs is read in one pass", () => {
    const lines = Array.from({ length: 40_000 }, (_, i) => `line ${i} of a long log, nothing to clean in it`);
    const started = performance.now();
    const text = htmlToPlainText(lines.map((line) => `<p>${line}</p>`).join(""));
    expect(performance.now() - started).toBeLessThan(10_000);
    expect(text).toBe(lines.join("\n") + "\n");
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
});
