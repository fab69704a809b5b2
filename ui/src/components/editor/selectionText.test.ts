import { describe, expect, test } from "vitest";
import { selectionToPlainText } from "./selectionText";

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
