import { describe, expect, test } from "vitest";
import { PARTS_FROM_CHARS, previewParts } from "./previewParts";

// Filler paragraphs that make a source long enough to be cut.
const filler = (n: number) => Array.from({ length: n }, (_, i) => `Line ${i} with some **bold** words and \`code\`.`).join("\n") + "\n";
const LONG = filler(Math.ceil(PARTS_FROM_CHARS / 40));

describe("a long Markdown source is cut at headings that nothing before them reaches past", () => {
  test("each heading at the start of a line starts a part, and the parts make up the source", () => {
    const source = `# One\n${LONG}## Two\n${LONG}### Three\ntext\n`;
    const parts = previewParts(source);
    expect(parts.map((p) => p.split("\n")[0])).toEqual(["# One", "## Two", "### Three"]);
    expect(parts.join("")).toBe(source);
  });

  test.each([
    ["a short source", "# One\ntext\n## Two\ntext\n", 1],
    ["headings inside fenced code", `${LONG}\`\`\`\n## not a heading\n~~~\n## still code\n\`\`\`\n## Real\n`, 2],
    ["headings inside a longer fence", `${LONG}\`\`\`\`md\n\`\`\`\n## in code\n\`\`\`\`\n## Real\n`, 2],
    ["headings inside a formula block", `${LONG}$$\n## x\n$$\n## Real\n`, 2],
    ["an inline formula at a line start opens no block", `${LONG}$$x$$ said\n## Real\n`, 2],
    ["a heading-like line inside an HTML picture block", `${LONG}<img src="a.png">\n## held by the block\n\n## Real\n`, 2],
    ["an indented heading (inside a list item)", `${LONG}- item\n  ## in the item\n## Real\n`, 2],
    ["a fence inside a list item: not cut at all", `${LONG}- item\n  \`\`\`\n## in code\n  \`\`\`\n## Real\n`, 1],
    ["a fence inside a quote: not cut at all", `${LONG}> \`\`\`\n## after\n`, 1],
    ["link definitions, which any part may use", `${LONG}## Two\nsee [x]\n\n[x]: https://example.org\n`, 1],
    ["footnotes", `${LONG}## Two\nnote[^1]\n\n[^1]: the note\n`, 1],
    ["raw HTML that may open in one part and close in another", `<details>\n\n${LONG}## Two\n\n</details>\n`, 1],
  ])("%s", (_name, source, count) => {
    const parts = previewParts(source);
    expect(parts).toHaveLength(count);
    expect(parts.join("")).toBe(source);
  });
});
