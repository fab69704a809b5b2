import { describe, expect, test } from "vitest";
import { clearSearchMarks, highlightMatches, markSearchHits, stepSearchHit, stripSearchMarks } from "./searchMarks";
import { mountEditable } from "../test/editable";

const marked = (root: Element) => Array.from(root.querySelectorAll("mark[data-search-mark]")).map((m) => m.textContent);

describe("markSearchHits", () => {
  test.each([
    ["matches in several nodes, any case", "<p>Cat cat</p><p>a CAT</p>", "cat", ["Cat", "cat", "CAT"]],
    ["a match across bold and plain text is skipped", "<p><b>ca</b>t and cat</p>", "cat", ["cat"]],
    ["the query is trimmed", "<p>x dog y</p>", "  dog ", ["dog"]],
    ["a blank query marks nothing", "<p>text</p>", "  ", []],
    ["adjacent matches are all found", "<p>aaaa</p>", "aa", ["aa", "aa"]],
    ["a letter whose lower case is longer comes before the match", "<p>İstanbul CAT</p>", "cat", ["CAT"]],
  ])("%s", (_label, html, query, expected) => {
    const root = mountEditable(html);
    expect(markSearchHits(root, query)).toBe(expected.length);
    expect(marked(root)).toEqual(expected);
  });

  test("at most 500 marks, and next on the last goes back to the first", () => {
    const root = mountEditable(`<p>${"a ".repeat(800)}</p>`);
    expect(markSearchHits(root, "a")).toBe(500);
    expect(stepSearchHit(root, 500)).toBe(0);
    expect(stepSearchHit(root, -1)).toBe(499);
  });

  test("the current hit has its own colour", () => {
    const root = mountEditable("<p>one one one</p>");
    markSearchHits(root, "one");
    stepSearchHit(root, 1);
    const bg = Array.from(root.querySelectorAll<HTMLElement>("mark")).map((m) => m.style.background);
    expect(bg.map((b) => b.includes("search-current"))).toEqual([false, true, false]);
  });

  test("clearing leaves the HTML exactly as before", () => {
    const html = "<p>alpha <b>beta</b> alpha</p><ul><li>alphabet</li></ul>";
    const root = mountEditable(html);
    markSearchHits(root, "alpha");
    clearSearchMarks(root);
    expect([root.innerHTML, root.querySelector("p")!.childNodes.length]).toEqual([html, 3]);
  });
});

describe("stripSearchMarks", () => {
  test.each([
    ['<p>a <mark data-search-mark="true" style="x">b</mark> c</p>', "<p>a b c</p>"],
    ["<p>plain</p>", "<p>plain</p>"],
    // The note's own highlights keep both their tags, also around or inside a search mark.
    ["<p><mark>hi</mark> there</p>", "<p><mark>hi</mark> there</p>"],
    ['<p><mark>a <mark data-search-mark="true">b</mark> c</mark> d</p>', "<p><mark>a b c</mark> d</p>"],
    ['<p><mark data-search-mark="true">x<MARK class="h">y</MARK></mark>z</p>', '<p>x<MARK class="h">y</MARK>z</p>'],
  ])("%j", (html, expected) => {
    expect(stripSearchMarks(html)).toBe(expected);
  });
});

describe("highlightMatches", () => {
  test.each([
    ["Hello hello", "hello", [["Hello", true], [" ", false], ["hello", true]]],
    ["abc", " ", [["abc", false]]],
    ["aaa", "aa", [["aa", true], ["a", false]]],
    ["xyz", "q", [["xyz", false]]],
    ["İzmir İzmir cat", "cat", [["İzmir İzmir ", false], ["cat", true]]],
  ])("%j / %j", (text, query, expected) => {
    expect(highlightMatches(text, query).map((p) => [p.text, p.match])).toEqual(expected);
  });
});
