import { describe, expect, test } from "vitest";
import { getCaretTextOffset, setCaretTextOffset } from "./caretOffset";
import {
  isLinkableUrl,
  linkUrlAtCaret,
  linkifyUrls,
  setUrlLinkExpanded,
  splitUrlCandidates,
  typedUrlBeforeCaret,
} from "./urlLinks";

/** The collapsed links' label in Simplified Chinese. */
const URL_LABEL = "【网址】";

describe("whole-surface grammar", () => {
  test.each([
    ["see https://e.com/a.", [{ kind: "text", text: "see " }, { kind: "url", url: "https://e.com/a" }, { kind: "text", text: "." }]],
    ["(https://e.com/x)。", [{ kind: "text", text: "(" }, { kind: "url", url: "https://e.com/x" }, { kind: "text", text: ")。" }]],
    ["《http://a.b》", [{ kind: "text", text: "《" }, { kind: "url", url: "http://a.b" }, { kind: "text", text: "》" }]],
    ["“https://a.b/c”", [{ kind: "text", text: "“" }, { kind: "url", url: "https://a.b/c" }, { kind: "text", text: "”" }]],
    ["http:// alone", [{ kind: "text", text: "http:// alone" }]],
    ["http:///path", [{ kind: "text", text: "http:///path" }]],
    ["ftp://x.y", [{ kind: "text", text: "ftp://x.y" }]],
    ["a https://x.y?q=1&r=2, b http://z.w!", [
      { kind: "text", text: "a " },
      { kind: "url", url: "https://x.y?q=1&r=2" },
      { kind: "text", text: ", b " },
      { kind: "url", url: "http://z.w" },
      { kind: "text", text: "!" },
    ]],
    ["<https://a.b>", [{ kind: "text", text: "<" }, { kind: "url", url: "https://a.b" }, { kind: "text", text: ">" }]],
  ])("%j", (text, pieces) => {
    expect(splitUrlCandidates(text)).toEqual(pieces);
  });

  test.each([
    ["http://a", true],
    ["https://", false],
    ["http:///x", false],
    ["http:// x", false],
    ["javascript://x", false],
  ])("linkable %j: %s", (url, expected) => {
    expect(isLinkableUrl(url)).toBe(expected);
  });
});

describe("caret grammar", () => {
  test.each([
    ["go https://e.com/a. ", false, { start: 3, url: "https://e.com/a." }],
    ["https://e.com看", false, { start: 0, url: "https://e.com" }],
    ["https://e.com，", false, { start: 0, url: "https://e.com" }],
    ["https://e.com", false, undefined],
    ["https://e.com", true, { start: 0, url: "https://e.com" }],
    ["https://e.com ", true, undefined],
    ["http:// ", false, undefined],
    ["x http://a.b  y http://c.d\t", false, { start: 16, url: "http://c.d" }],
  ])("%j on enter %s", (before, onEnter, expected) => {
    expect(typedUrlBeforeCaret(before, onEnter)).toEqual(expected);
  });
});

function surfaceWith(html: string): HTMLElement {
  document.body.innerHTML = `<div id="s" contenteditable="true">${html}</div>`;
  return document.getElementById("s")!;
}

describe("linkifyUrls", () => {
  test.each([
    ["<p>loaded https://e.com/a.</p>", true, `<p>loaded <a data-zindle-url="https://e.com/a" data-expanded="false" href="https://e.com/a" title="https://e.com/a">${URL_LABEL}</a>.</p>`],
    ['<p><a href="https://x.y">https://x.y</a></p>', false, null],
    ['<p><mark data-search-mark="true">https://x.y</mark></p>', false, null],
    ["<p>http:///x and http://</p>", true, null],
    ["<p>none here</p>", false, null],
  ])("%s", (html, changed, expected) => {
    const surface = surfaceWith(html);
    expect(linkifyUrls(surface, URL_LABEL)).toBe(changed);
    expect(surface.innerHTML).toBe(expected ?? html);
  });
});

describe("linking at the caret", () => {
  test.each([
    ["typed with a full stop and space", "see https://e.com/a. ", false, "https://e.com/a.", " "],
    ["Enter right after the address", "https://e.com", true, "https://e.com", ""],
  ])("%s", (_name, text, onEnter, url, after) => {
    const surface = surfaceWith(`<div>${text}</div>`);
    const node = surface.firstChild!.firstChild!;
    setCaretTextOffset(surface, text.length);
    expect(linkUrlAtCaret(surface, URL_LABEL, onEnter)).toBe(true);
    const link = surface.querySelector("a")!;
    expect(link.getAttribute("data-zindle-url")).toBe(url);
    expect(link.textContent).toBe(URL_LABEL);
    expect(link.nextSibling?.textContent ?? "").toBe(after);
    expect(getCaretTextOffset(surface)).toBe(text.length - url.length + URL_LABEL.length);
    expect(node.isConnected).toBe(true);
  });

  test("a collapsed caret without an address links nothing", () => {
    const surface = surfaceWith("<div>plain text </div>");
    setCaretTextOffset(surface, 11);
    expect(linkUrlAtCaret(surface, URL_LABEL, false)).toBe(false);
    expect(surface.innerHTML).toBe("<div>plain text </div>");
  });
});

test.each([
  ['<a data-zindle-url="https://e.com" data-expanded="false">【网址】</a>', true, true, "https://e.com"],
  ['<a data-zindle-url="https://e.com" data-expanded="true">https://e.com</a>', false, true, URL_LABEL],
  ['<a href="https://e.com">plain</a>', true, false, "plain"],
  ['<a data-zindle-url="  " href="https://e.com">blank</a>', true, false, "blank"],
])("setUrlLinkExpanded %s to %s", (html, expanded, result, text) => {
  const surface = surfaceWith(html);
  const link = surface.querySelector("a")!;
  expect(setUrlLinkExpanded(link, expanded, URL_LABEL)).toBe(result);
  expect(link.textContent).toBe(text);
  if (result) expect(link.getAttribute("data-expanded")).toBe(String(expanded));
});
