import { describe, expect, test } from "vitest";
import { PARAGRAPH_PART_CHARS, PARTS_FROM_CHARS, previewParts, previewSourceParts } from "./previewParts";

// Filler paragraphs that make a source long enough to be cut.
const filler = (n: number) => Array.from({ length: n }, (_, i) => `Line ${i} with some **bold** words and \`code\`.`).join("\n") + "\n";
const LONG = filler(Math.ceil(PARTS_FROM_CHARS / 40));
// The parts that start on their own, not the pieces of a long paragraph (such as LONG) that go on with one.
const ownParts = (source: string) => previewSourceParts(source).filter((part) => !part.continues);

describe("a long Markdown source is cut at headings that nothing before them reaches past", () => {
  test("each heading at the start of a line starts a part, and the parts make up the source", () => {
    const source = `# One\n${LONG}## Two\n${LONG}### Three\ntext\n`;
    expect(ownParts(source).map((p) => p.text.split("\n")[0])).toEqual(["# One", "## Two", "### Three"]);
    expect(previewParts(source).join("")).toBe(source);
  });

  test.each([
    ["a short source", "# One\ntext\n## Two\ntext\n", 1],
    ["headings inside fenced code", `${LONG}\`\`\`\n## not a heading\n~~~\n## still code\n\`\`\`\n## Real\n`, 2],
    ["headings inside a longer fence", `${LONG}\`\`\`\`md\n\`\`\`\n## in code\n\`\`\`\`\n## Real\n`, 2],
    ["headings inside a formula block", `${LONG}$$\n## x\n$$\n## Real\n`, 2],
    ["an inline formula at a line start opens no block", `${LONG}$$x$$ said\n## Real\n`, 2],
    ["a heading-like line inside an HTML picture block", `${LONG}\n<img src="a.png">\n## held by the block\n\n## Real\n`, 2],
    ["a heading after a picture that goes on with a paragraph", `${LONG}<img src="a.png">\n## not held\n\n## Real\n`, 3],
    ["headings inside a comment that runs past blank lines", `${LONG}\n<!--\n\n## hidden\n\n-->\n## Real\n`, 2],
    ["headings inside preformatted HTML", `${LONG}\n<pre>\n\n## kept as text\n\n</pre>\n## Real\n`, 2],
    ["an indented heading (inside a list item)", `${LONG}- item\n  ## in the item\n## Real\n`, 2],
    ["a fence inside a list item: not cut at all", `${LONG}- item\n  \`\`\`\n## in code\n  \`\`\`\n## Real\n`, 1],
    ["a fence inside a quote: not cut at all", `${LONG}> \`\`\`\n## after\n`, 1],
    ["link definitions, which any part may use", `${LONG}## Two\nsee [x]\n\n[x]: https://example.org\n`, 1],
    ["footnotes", `${LONG}## Two\nnote[^1]\n\n[^1]: the note\n`, 1],
    ["raw HTML that may open in one part and close in another", `<details>\n\n${LONG}## Two\n\n</details>\n`, 1],
  ])("%s", (_name, source, count) => {
    expect(ownParts(source)).toHaveLength(count);
    expect(previewParts(source).join("")).toBe(source);
  });
});

// A pasted text without blank lines: one paragraph of about 200 KB.
const paragraph = (prefix = "") =>
  Array.from({ length: 4_000 }, (_, i) => `${prefix}log line ${i}: lorem ipsum dolor sit amet 中文 😀`).join("\n") + "\n";

describe("a long paragraph is cut between its lines, each piece continuing the one before", () => {
  test.each([
    ["at the start", "", ""],
    ["after other paragraphs", "A first paragraph.\n\nA second one.\n\n", ""],
    ["after a heading", "# Log\n", ""],
    ["before a list", "", "- item\n"],
  ])("%s", (_name, before, after) => {
    const source = before + paragraph() + after;
    const parts = previewSourceParts(source);
    expect(parts.map((p) => p.text).join("")).toBe(source);
    const pieces = parts.filter((p) => p.text.includes("log line"));
    expect(pieces.length).toBeGreaterThan(10);
    for (const piece of pieces) expect(piece.text.length).toBeLessThan(PARAGRAPH_PART_CHARS + 200);
    // Every piece but the paragraph's first goes on with it; each starts at a line.
    expect(pieces.slice(1).every((p) => p.continues && p.text.startsWith("log line"))).toBe(true);
    expect(parts.filter((p) => p.continues)).toHaveLength(pieces.length - 1);
  });

  test.each([
    ["a paragraph that a setext underline makes a heading", paragraph() + "===\n"],
    ["lines that go on with a list item (lazy continuation)", "- item\n" + paragraph()],
    ["lines that go on with a quote", "> quoted\n" + paragraph()],
    ["a quoted paragraph", paragraph("> ")],
    ["indented lines", paragraph("    ")],
    ["lines inside fenced code", "```\n" + paragraph() + "```\n"],
  ])("not cut: %s", (_name, source) => {
    const parts = previewSourceParts(source);
    expect(parts).toHaveLength(1);
    expect(parts[0]).toEqual({ text: source, continues: false });
  });

  test("an edit inside one piece leaves the text of every other piece as it was", () => {
    const source = paragraph();
    const before = previewParts(source);
    const edited = source.replace("log line 2000:", "log line 2000 edited, and longer by a good deal:");
    const after = previewParts(edited);
    expect(after.join("")).toBe(edited);
    const changed = after.filter((piece) => !before.includes(piece));
    expect(changed).toHaveLength(1);
    expect(changed[0]).toContain("edited");
  });

  // A line of a log with raw HTML in it; the paragraph is cut only where no element is open.
  const logWith = (tag: string) => Array.from({ length: 4_000 }, (_, i) => `log line ${i}: fox ${tag} & more 中文`).join("\n") + "\n";
  test.each([
    ["an unknown tag, which the sanitiser takes away", "<tag>", true],
    ["an unknown tag with attributes, or written self-closing", `<tag id="a" hidden data-x='b'> <log-entry/>`, true],
    ["a picture", '<img src="a.png">', true],
    ["a tag the sanitiser keeps, left open", "<span>", false],
    ["a tag the parser treats apart", "<textarea>", false],
    ["a formatting tag, which the parser opens again in later paragraphs", "<b>", false],
    ["a tag the sanitiser keeps, closed on its line", "<span>x</span> <b>y</b>", true],
    ["an unknown tag closed on its line", "<tag>x</tag>", true],
    ["a closing tag alone", "</tag> </span>", true],
    ["a quote that the next line's tag closes, which makes no tag", '<tag id="a', true],
    ["a comment closed on its line", "<!-- x -->", true],
    ["a comment never closed, which is text", "<!-- x", true],
    ["an autolink", "<https://example.org>", true],
    ["a tag inside code", "`<div>`", true],
  ])("raw HTML: %s", (_name, tag, cut) => {
    const source = logWith(tag);
    const parts = previewSourceParts(source);
    expect(parts.map((p) => p.text).join("")).toBe(source);
    expect(parts.length > 10).toBe(cut);
  });

  test("a heading inside the text still starts a part of its own", () => {
    const source = paragraph() + "## Next\n" + paragraph();
    const parts = previewSourceParts(source);
    const next = parts.find((p) => p.text.startsWith("## Next"))!;
    expect(next.continues).toBe(false);
    expect(parts.map((p) => p.text).join("")).toBe(source);
  });
});

describe("a long table is cut between its rows", () => {
  const rows = (n: number, row = (i: number) => `| ${i} | cell ${i} | more |`) => Array.from({ length: n }, (_, i) => row(i)).join("\n");
  const HEAD = "| A | B | C |\n|:--|---|--:|\n";

  test("each later piece holds rows only and carries the table's head; the pieces make up the source", () => {
    const source = `# T\n\n${HEAD}${rows(4000)}\n\nafter\n`;
    const parts = previewSourceParts(source);
    expect(parts.length).toBeGreaterThan(4);
    expect(parts.map((p) => p.text).join("")).toBe(source);
    expect(parts[0].tableHead).toBeUndefined();
    for (const part of parts.slice(1)) {
      expect(part.tableHead).toBe(HEAD);
      expect(part.text).toMatch(/^\| \d+ \| cell/);
      expect(part.text.length).toBeLessThanOrEqual(PARAGRAPH_PART_CHARS + 64);
    }
  });

  test.each([
    ["a head whose delimiter has other cells", `${LONG}\n| A | B |\n|---|\n${rows(4000)}\n`],
    ["rows in a quote", `${LONG}\n> | A | B | C |\n> |---|---|---|\n${rows(4000, (i) => `> | ${i} | x | y |`)}\n`],
    ["pipes in a paragraph", `${LONG}\nsome | text\n${rows(4000)}\n`],
  ])("%s is not cut as a table", (_name, source) => {
    expect(previewSourceParts(source).some((p) => p.tableHead !== undefined)).toBe(false);
  });
});

describe("a long text of short blocks is cut between its blocks", () => {
  const lines = (count: number, line: (i: number) => string, between: string) => Array.from({ length: count }, (_, i) => line(i)).join(between) + "\n";
  test.each([
    ["paragraphs apart by blank lines", lines(20_000, (i) => `paragraph ${i}: lorem ipsum dolor sit amet`, "\n\n")],
    ["a log whose lines open and close tags", lines(20_000, (i) => `2026-12-28 INFO <tag>job ${i}</tag> <span>done</span> in <b>3 ms</b>`, "\n")],
    ["log lines with pipes, heading no table", lines(20_000, (i) => `INFO | worker ${i} | ok`, "\n")],
    ["HTML blocks, each closed", lines(5_000, (i) => `<div class="entry">\n\nentry ${i}, *noted*\n\n</div>`, "\n\n")],
    ["details with a summary", lines(3_000, (i) => `<details>\n<summary>Run ${i}</summary>\n\nall <tag>fine</tag>\n\n</details>`, "\n\n")],
  ])("%s", (_name, source) => {
    expect(source.length).toBeGreaterThan(200_000);
    const parts = previewParts(source);
    expect(parts.join("")).toBe(source);
    expect(parts.length).toBeGreaterThan(10);
    for (const part of parts) expect(part.length).toBeLessThan(PARAGRAPH_PART_CHARS + 4 * 1024);
  });
});

describe("no cut falls where raw HTML holds text together", () => {
  const blocks = (from: number, count: number) => Array.from({ length: count }, (_, i) => `block ${from + i}: lorem ipsum dolor sit amet\n\n`).join("");
  const lines = (from: number, count: number) => Array.from({ length: count }, (_, i) => `line ${from + i}: lorem ipsum dolor sit amet`).join("\n") + "\n\n";
  // Before, the text held together (from its opening to its end), after.
  test.each([
    ["an HTML block open over many blocks", "<div>\n\n", blocks(0, 2_000), "</div>\n\n"],
    ["a formatting tag left open until a later paragraph", "open <b>bold\n\n", blocks(0, 2_000), "close</b> here\n\n"],
    ["a comment over blank lines", "<!--\n\n", blocks(0, 2_000), "-->\n\n"],
    ["preformatted HTML over blank lines", "<pre>\n\n", blocks(0, 2_000), "</pre>\n\n"],
    ["a table whose paragraphs the parser moves ahead of it", "<table>\n\n", blocks(0, 2_000), "</table>\n\n"],
    ["a tag the sanitiser keeps, open over the lines of a paragraph", "a <span>long\n", lines(0, 2_000), "x</span> span\n\n"],
    ["tags inside code spans that run over lines", "` <div>\n", lines(0, 2_000), "</div> `\n\n"],
  ])("%s", (_name, opening, inside, closing) => {
    const source = blocks(100_000, 2_000) + opening + inside + closing + blocks(200_000, 2_000);
    const from = blocks(100_000, 2_000).length;
    const to = from + opening.length + inside.length + closing.length;
    const parts = previewParts(source);
    expect(parts.join("")).toBe(source);
    const starts = parts.map((_, i) => parts.slice(0, i).join("").length);
    expect(starts.filter((at) => at <= from).length).toBeGreaterThan(3);
    expect(starts.filter((at) => at >= to).length).toBeGreaterThan(3);
    expect(starts.filter((at) => at > from && at < to)).toEqual([]);
  });

  test("an element at the top that a closing tag inside a paragraph cannot reach holds the rest together", () => {
    const source = blocks(0, 2_000) + "<span>\n\n" + blocks(2_000, 10) + "a </span> inside a paragraph\n\n" + blocks(3_000, 2_000);
    const parts = previewParts(source);
    expect(parts.length).toBeGreaterThan(3);
    expect(parts.at(-1)).toContain("<span>");
  });
});
