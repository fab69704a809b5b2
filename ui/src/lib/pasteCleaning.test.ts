import { describe, expect, test } from "vitest";
import { cleanPastedHtml, clipboardToNoteHtml, type ClipboardLike } from "./pasteCleaning";

const BOX = '<span data-zindle-todo-box="true" contenteditable="false"></span>';

describe("cleanPastedHtml", () => {
  test.each([
    ["", ""],
    ["   ", ""],
    ['<b style="font-weight: normal;"><p>one</p><p>two</p></b>', "<p>one</p><p>two</p>"],
    ['<strong style="FONT-WEIGHT:400">x</strong> <em style="font-style: inherit">y</em>', "x y"],
    ['<u style="text-decoration:none">u</u><b>kept</b>', "u<b>kept</b>"],
    ['<p>see <a href="https://e.com" class="c" id="i">this</a></p>', "see this"],
    [
      '<p><a data-zindle-url="https://e.com" data-expanded="false" href="https://e.com">【网址】</a></p>',
      "【网址】",
    ],
    ['<a data-zindle-note="n" href="zindle-note://n">【Note】</a>', "【Note】"],
    ['<span style="color: #E5484D">red</span>', '<span style="color: #e5484d">red</span>'],
    ['<span style="color: rgb(229, 72, 77); font-size: 17px">both</span>', '<span style="color: #e5484d; font-size: 17px">both</span>'],
    ['<span style="color:#123456">odd</span>', "odd"],
    ['<span style="font-size:15px">mid</span>', "mid"],
    ['<span style="font-size:12pt">pt</span>', '<span style="font-size: 12px">pt</span>'],
    ['<span style="font-size:16.6px">near</span>', '<span style="font-size: 17px">near</span>'],
    // Half a pixel above a preset still writes the preset, not the next whole pixel.
    ['<span style="font-size:12.5px">a</span>', '<span style="font-size: 12px">a</span>'],
    ['<span style="font-size:14.5pt">b</span>', '<span style="font-size: 14px">b</span>'],
    ['<span style="font-size:26.5px">c</span>', '<span style="font-size: 26px">c</span>'],
    ['<font color="#e5484d" size="3" style="font-size:17px">f</font>', '<span style="color: #e5484d">f</span>'],
    ['<font size="2">plain</font>', "plain"],
    ['<img src="https://web.site/a.png" width="100">', ""],
    [
      '<img src="asset://localhost/d/images/n/a.png" data-zindle-image="images/n/a.png" style="width:300px" alt="x">',
      '<img data-zindle-image="images/n/a.png" src="asset://localhost/d/images/n/a.png" alt="x">',
    ],
    ['<img src="images\\n\\a.png">', '<img data-zindle-image="images/n/a.png" src="images\\n\\a.png">'],
    // A picture copied from a note in the desktop window carries the window's own address; it keeps its path.
    [
      '<img src="zv://localhost/__zv/asset/%2Fd%2Fimages%2Fn%2Fa.png" data-zindle-image="images/n/a.png" style="width: 240px">',
      '<img data-zindle-image="images/n/a.png" src="images/n/a.png">',
    ],
    ["<img src=\"javascript:alert('/images/')\">", ""],
    ["<p>one</p><p>two</p>", "<p>one</p><p>two</p>"],
    ["<p><br></p><p>&nbsp;</p><p>body</p><div>\u200b</div>", "body"],
    ['<p style="text-align:justify; text-align: center; color: red">c</p>', '<p style="text-align: center">c</p>'],
    ['<div data-zindle-todo="true" data-checked="TRUE">t</div>', `<div data-zindle-todo="true" data-checked="false">${BOX}t</div>`],
    [
      `<div data-zindle-todo="true" data-checked="true">${BOX}done</div><div>next</div>`,
      `<div data-zindle-todo="true" data-checked="true">${BOX}done</div><div>next</div>`,
    ],
    ["<pre>line1\n\nline2\n</pre>", "line1<br><br>line2<br>"],
    ["<table><tr><td>a</td><td>b</td></tr></table>", "ab"],
    ["<h1>Title</h1><p>x</p>", "Title<p>x</p>"],
    ["<h1>Title</h1><p>x</p><p>y</p>", "Title<p>x</p><p>y</p>"],
    ["<ul><li>a</li></ul>", "<ul><li>a</li></ul>"],
    // Two lines copied from a note whose first line is bare text stay two lines.
    ["one<div>two</div>", "one<div>two</div>"],
    [
      '<span style="color: rgb(26, 26, 24); white-space: pre-wrap;">a  b</span><div style="white-space: pre-wrap;">  two</div>',
      "a  b<div>  two</div>",
    ],
    ["\n<p>lone</p>\n", "lone"],
  ])("%j", (html, expected) => {
    expect(cleanPastedHtml(html)).toBe(expected);
  });

  // The surface shows every blank and line break it holds: the source's own line breaks
  // and indentation are read as the page showed them, white space a style keeps stays.
  test.each([
    [
      "<p class=MsoNormal>Results were better than expected in\r\nall regions<o:p></o:p></p>\r\n\r\n<p class=MsoNormal>Next</p>",
      "<p>Results were better than expected in all regions</p><p>Next</p>",
    ],
    [
      "<html>\n<body>\n<!--StartFragment--><p>\n  A long\n   wrapped   line\n</p>\n<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>\n<!--EndFragment-->\n</body>\n</html>",
      "<p>A long wrapped line</p><ul><li>one</li><li>two</li></ul>",
    ],
    ["<p>\n  <span>lead</span> <b>bold</b>\t<i>it</i><br>\n  next\n</p>", "<p>lead <b>bold</b> <i>it</i><br>next</p>"],
    ["<p>a&nbsp;&nbsp; b</p>", "a&nbsp;&nbsp; b"],
    ["<p>a <b> bold </b> <i>\n it</i></p>", "a <b>bold </b><i>it</i>"],
    ["<p>a&nbsp;<b> b</b></p>", "a&nbsp;<b> b</b>"],
    [
      '<div style="color: rgb(26, 26, 24); white-space: pre-wrap;">a  b   c</div><div style="white-space: pre-wrap;">  two\n</div>',
      "<div>a  b   c</div><div>  two\n</div>",
    ],
    ['<div style="white-space: pre-line">a   b\nc</div><p>d</p>', "<div>a b\nc</div><p>d</p>"],
    ["<pre><code>if (a)\n  b();</code></pre>", "if (a)\n  b();"],
  ])("white space of %j", (html, expected) => {
    expect(cleanPastedHtml(html)).toBe(expected);
  });

  test.each([
    ['<img src="images/a.png" onerror="alert(1)">', '<img data-zindle-image="images/a.png" src="images/a.png">'],
    ["<p onclick=alert(1) onmouseover='x()'>t</p>", "t"],
    ['<base href="https://evil.example/"><meta http-equiv="refresh" content="0"><p>t</p><p>u</p>', "<p>t</p><p>u</p>"],
    ['<p>t</p><form action="https://evil.example"><input value="v"><button>b</button><p>u</p></form><p>w</p>', "<p>t</p><p>w</p>"],
    ['<a href="jav&#x61;script:alert(1)">click</a>', "click"],
    ['<div style="background:url(javascript:alert(1))">t</div><p>u</p>', "<div>t</div><p>u</p>"],
    ["<p>x</p><script>alert(1)</script><style>p{}</style><noscript>n</noscript><p>y</p>", "<p>x</p><p>y</p>"],
    ['<svg onload="alert(1)"><text>s</text></svg><iframe srcdoc="<b>"></iframe>x', "x"],
  ])("hostile %j", (html, expected) => {
    expect(cleanPastedHtml(html)).toBe(expected);
  });
});

function clipboard(entries: Record<string, string>): ClipboardLike {
  return { types: Object.keys(entries), getData: (type) => entries[type] ?? "" };
}

describe("clipboardToNoteHtml", () => {
  test.each([
    [null, undefined],
    [clipboard({ "text/html": "<b>x</b><br><br>  ", "text/plain": "x" }), "<b>x</b>"],
    [clipboard({ "text/html": '<img src="https://web/a.png">', "text/plain": "fallback" }), "fallback"],
    [clipboard({ "text/html": '<img src="https://web/a.png">', "text/plain": "\n" }), undefined],
    [clipboard({ "text/html": `<div data-zindle-todo="true" data-checked="false">${BOX}</div>` }), `<div data-zindle-todo="true" data-checked="false">${BOX}</div>`],
    [clipboard({ "text/plain": "\r\na < b & c\r\nnext\n" }), "a &lt; b &amp; c<br>next"],
    [clipboard({ "text/plain": "  " }), undefined],
    [clipboard({ "text/html": "<p>&nbsp;</p>", "text/plain": "" }), undefined],
  ])("%#", (data, expected) => {
    expect(clipboardToNoteHtml(data)).toBe(expected);
  });
});
