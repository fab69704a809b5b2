import { describe, expect, test } from "vitest";
import { filterDialectStyle, isAllowedHref, isAllowedImageSrc, sanitizeNoteHtml } from "./noteSanitizer";

describe("sanitizeNoteHtml keeps the dialect", () => {
  test.each([
    '<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>task</div>',
    '<p><img src="images/n/a.png" data-zindle-image="images/n/a.png" style="width:240px"></p>',
    '<p><a data-zindle-url="https://e.com/x" data-expanded="false" href="https://e.com/x" title="https://e.com/x">【网址】</a></p>',
    '<p><a data-zindle-note="n1" href="zindle-note://n1">【Other】</a></p>',
    '<p><a href="mailto:a@b.c">mail</a></p>',
    '<div style="text-align: center"><font color="#e5484d" size="3" style="font-size: 17px;">big</font></div>',
    '<p><span style="background-color: rgb(255, 229, 143);">hi</span></p>',
    '<p class="zindle-caption">caption</p>',
    "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>c</td></tr></tbody></table>",
    "<h2>t</h2><blockquote>q</blockquote><pre><code>x</code></pre><ul><li><s>s</s><sub>1</sub><sup>2</sup></li></ul><hr>",
    '<p><img src="blob:http://host/1234" data-zindle-image="images/n/a.png"></p>',
  ])("%s", (html) => {
    expect(sanitizeNoteHtml(html)).toBe(html);
  });
});

describe("sanitizeNoteHtml removes hostile markup", () => {
  test.each([
    ['<img src="images/a.png" onerror="alert(1)">', '<img src="images/a.png">'],
    ["<img src=images/a.png onerror=alert(1)>", '<img src="images/a.png">'],
    ["<p onclick='x()' onmouseover=y()>t</p>", "<p>t</p>"],
    ['<a href="javascript:alert(1)">x</a>', "<a>x</a>"],
    ['<a href="jav&#x61;script&#58;alert(1)">x</a>', "<a>x</a>"],
    ['<a href="&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;:alert(1)">x</a>', "<a>x</a>"],
    ['<a href=" java\tscript:alert(1)">x</a>', "<a>x</a>"],
    ['<a href="data:text/html,<script>alert(1)</script>">x</a>', "<a>x</a>"],
    ['<a href="file:///etc/passwd">x</a>', "<a>x</a>"],
    ['<a href="/relative">x</a>', "<a>x</a>"],
    ['<base href="https://evil.example/"><p>t</p>', "<p>t</p>"],
    ['<meta http-equiv="refresh" content="0;url=https://evil.example"><p>t</p>', "<p>t</p>"],
    ['<form action="https://evil.example"><p>t</p><input name="q"><button>go</button></form>', "<p>t</p>go"],
    ["<script>alert(1)</script><p>t</p>", "<p>t</p>"],
    ['<iframe src="https://evil.example"></iframe><object data="x"></object><p>t</p>', "<p>t</p>"],
    ['<svg><script>alert(1)</script></svg><p>t</p>', "<p>t</p>"],
    ["<style>*{display:none}</style><p>t</p>", "<p>t</p>"],
    ['<img src="javascript:alert(1)">', "<img>"],
    ['<img src="file:///etc/passwd">', "<img>"],
    ['<p style="position:fixed;inset:0;color:#e5484d">t</p>', '<p style="color:#e5484d">t</p>'],
    ['<p style="background-color: url(https://evil.example/x)">t</p>', "<p>t</p>"],
    ['<p style="width: expression(alert(1))">t</p>', "<p>t</p>"],
    ['<a data-zindle-url="file:///etc/passwd" href="https://e.com">x</a>', '<a href="https://e.com">x</a>'],
    ['<span data-zindle-todo-box="true" contenteditable="true">x</span>', '<span data-zindle-todo-box="true">x</span>'],
    ['<p id="x" name="y" data-other="z" aria-label="a">t</p>', "<p>t</p>"],
  ])("%s", (html, expected) => {
    expect(sanitizeNoteHtml(html)).toBe(expected);
  });
});

describe("address and style rules", () => {
  test.each([
    ["https://e.com", true],
    ["HTTP://e.com", true],
    ["mailto:a@b.c", true],
    ["zindle-note://abc", true],
    ["javascript:alert(1)", false],
    ["\u0001javascript:x", false],
    ["vbscript:x", false],
    ["#top", false],
    ["", false],
  ])("href %j allowed: %s", (href, expected) => {
    expect(isAllowedHref(href)).toBe(expected);
  });

  test.each([
    ["images/n/a.png", true],
    ["/assets/x.png", true],
    ["asset://localhost/x.png", true],
    ["blob:http://h/1", true],
    ["data:image/png;base64,AA", true],
    ["data:text/html,x", false],
    ["javascript:x", false],
    ["file:///x", false],
  ])("src %j allowed: %s", (src, expected) => {
    expect(isAllowedImageSrc(src)).toBe(expected);
  });

  test.each([
    ["width:240px", "width:240px"],
    ["width: 300px; height: auto;", "width: 300px; height: auto;"],
    ["color: #e5484d; font-family: x", "color: #e5484d"],
    ["COLOR: RED", "COLOR: RED"],
    ["display:none", ""],
    ["color: red !important", ""],
    ["background-color: rgb(1, 2, 3)", "background-color: rgb(1, 2, 3)"],
    ["background-image: url(x)", ""],
  ])("style %j", (style, expected) => {
    expect(filterDialectStyle(style)).toBe(expected);
  });
});
