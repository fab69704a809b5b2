import { render, waitFor } from "@testing-library/react";
import ReactMarkdown from "react-markdown";
import rehypeKatex from "rehype-katex";
import rehypeSlug from "rehype-slug";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { describe, expect, test } from "vitest";
import MarkdownPreview from "./MarkdownPreview";
import { PARTS_FROM_CHARS, previewSourceParts } from "./previewParts";
import { HeadingNumbering } from "./previewPartsHeadings";
import { growthOverFourTimesTheSize } from "../../test/growth";

function html(content: string, renderHtml = true, imageBaseDir: string | null = "/data") {
  const { container } = render(<MarkdownPreview content={content} renderHtml={renderHtml} imageBaseDir={imageBaseDir} />);
  return container;
}

describe("alerts", () => {
  test.each([
    ["> [!TIP]\n> second line", "tip", "提示", "second line"],
    ["> [!WARNING] careful now", "warning", "警告", "careful now"],
    ["> [!NOTE]\n>\n> after a blank", "note", "备注", "after a blank"],
    ["> [!CAUTION]", "caution", "注意", ""],
  ])("%j is a %s box", (content, type, title, body) => {
    const box = html(content).querySelector('[role="note"]')!;
    expect(box.getAttribute("data-alert-type")).toBe(type);
    expect(box.querySelector(".zindle-md-alert-title")!.textContent).toBe(title);
    expect(box.textContent!.replace(/\s+/g, "")).toBe((title + body).replace(/\s+/g, ""));
    expect(box.textContent).not.toContain("[!");
  });

  test.each(["> [!tip]\n> lower case", "> plain quote"])("%j stays a plain quote", (content) => {
    const container = html(content);
    expect(container.querySelector('[role="note"]')).toBeNull();
    expect(container.querySelector("blockquote")).not.toBeNull();
  });
});

describe("formulas and structure", () => {
  test("inline and block formulas render through KaTeX", () => {
    const container = html("Energy $E=mc^2$ here\n\n$$\nx^2 + y^2 = r^2\n$$");
    expect(container.querySelector("p .katex")).not.toBeNull();
    expect(container.querySelector(".katex-display")).not.toBeNull();
    expect(container.querySelector("code.language-math")).toBeNull();
  });

  test("headings get ids that a # link reaches", () => {
    const container = html("# Hello World\n\n[jump](#hello-world)");
    expect(container.querySelector("h1")!.id).toBe("hello-world");
    expect(container.querySelector("a")!.getAttribute("href")).toBe("#hello-world");
  });

  // The sanitiser prefixes every id written in the text (footnotes already carry the
  // prefix in their links and get it twice on their ids).
  test.each([
    ["a footnote reference", "Said[^1] here.\n\n[^1]: The source.", "sup a", "li"],
    ["a footnote's way back", "Said[^1] here.\n\n[^1]: The source.", "a[data-footnote-backref]", "sup a"],
    ["a link to an id written in HTML", '[go](#spot)\n\n<p id="spot">here</p>', "a", "p[id]"],
    ["a heading named like an element of the window", "[go](#root)\n\n# root", "a", "h1"],
  ])("%s scrolls to its target", async (_name, content, link, target) => {
    const scrolled: Element[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    const shell = document.createElement("div");
    shell.id = "root";
    document.body.prepend(shell);
    try {
      const { container } = render(<MarkdownPreview content={content} renderHtml />);
      await waitFor(() => expect(container.querySelector(link)).not.toBeNull());
      (container.querySelector(link) as HTMLElement).click();
      expect(scrolled).toEqual([container.querySelector(target)]);
    } finally {
      Element.prototype.scrollIntoView = original;
      shell.remove();
    }
  });

  test("an empty note shows the hint", () => {
    expect(html("  \n ").querySelector("p.zindle-md-empty")!.textContent).toBe("预览区会显示当前笔记内容");
  });

  test("code blocks show their language and a copy button; inline code stays inline", () => {
    const container = html("```ts\nlet a = 1;\n```\n\nuse `x` here");
    expect(container.querySelector(".zindle-md-pre-lang")!.textContent).toBe("ts");
    expect(container.querySelector(".zindle-md-copy")!.textContent).toBe("复制");
    expect(container.querySelector("code.zindle-md-code-block")!.textContent).toBe("let a = 1;\n");
    expect(container.querySelector("code.zindle-md-code-inline")!.textContent).toBe("x");
  });
});

describe("raw HTML", () => {
  test.each([
    ['<font color="#e5484d">red</font>', "font[color='#e5484d']"],
    ["<mark>m</mark> <u>u</u>", "mark"],
    ["<center>c</center>", "center"],
  ])("%s keeps %s", (content, selector) => {
    expect(html(content).querySelector(selector)).not.toBeNull();
  });

  test.each([
    ['<img src="images/n/a.png" onerror="alert(1)">', "[onerror]"],
    ["<script>alert(1)</script>", "script"],
    ['<iframe src="https://evil.example"></iframe>', "iframe"],
    ['<a href="javascript:alert(1)">x</a>', "a[href]"],
    ['<p style="position:fixed;inset:0">cover</p>', "p[style]"],
    ['<form action="https://evil.example"><input name="q" type="text"></form>', "form, input:not([disabled])"],
    ['<base href="https://evil.example/">', "base"],
  ])("%s loses %s", (content, selector) => {
    expect(html(content).querySelector(selector)).toBeNull();
  });

  test("inline styles keep only the note dialect's properties", () => {
    const span = html('<span style="color: #e5484d; position: fixed; inset: 0">s</span>').querySelector("span")!;
    expect(span.style.color).toBe("rgb(229, 72, 77)");
    expect(span.style.position).toBe("");
  });

  test("without raw HTML an img tag is not rendered as an image", () => {
    expect(html('<img src="images/n/a.png" width="240">', false).querySelector("img")).toBeNull();
  });
});

describe("images", () => {
  test.each([
    ['<img src="images/n/a.png" width="240">', "images/n/a.png", "240px", "/__zv/asset/%2Fdata%2Fimages%2Fn%2Fa.png"],
    ["![alt](images/n/b.png)", "images/n/b.png", "50%", "/__zv/asset/%2Fdata%2Fimages%2Fn%2Fb.png"],
    ["![web](https://web.site/c.png)", "https://web.site/c.png", "50%", "https://web.site/c.png"],
  ])("%s", (content, written, width, src) => {
    const img = html(content).querySelector("img")!;
    expect(img.getAttribute("data-md-src")).toBe(written);
    expect(img.getAttribute("src")).toBe(src);
    expect(img.style.width).toBe(width);
  });
});

describe("a long note previewed in parts", () => {
  const long = (heading: string) =>
    `## ${heading}\n` + Array.from({ length: 340 }, (_, i) => `Line ${i} with some **bold** words.`).join("\n") + "\n";

  test("renders every part, and alike headings in different parts keep the anchors of one document", async () => {
    const source = long("Same") + long("Other") + long("Same");
    const { container } = render(<MarkdownPreview content={source} />);
    const ids = Array.from(container.querySelectorAll("h2"), (h) => h.id);
    expect(ids).toEqual(["same", "other", "same-1"]);
    expect(source.length).toBeGreaterThan(PARTS_FROM_CHARS);
    expect(container.querySelectorAll("strong")).toHaveLength(3 * 340);
  }, 60_000);

  test.each([
    [["Notes", "Notes", "Notes 1", "Notes"]],
    [["Notes 1", "Notes", "Notes"]],
    [["**Bold** and `code`", "Bold and code", "$x^2$", "$x^2$"]],
    [["A", "", "", "B"]],
  ])("headings %j get the anchors one render of the whole note gives them", (headings) => {
    const source = headings.map((heading) => long(heading)).join("");
    const whole = render(
      <div data-whole="">
        <ReactMarkdown remarkPlugins={[remarkGfm, remarkMath]} rehypePlugins={[rehypeKatex, rehypeSlug]}>
          {source}
        </ReactMarkdown>
      </div>,
    ).container;
    const expected = Array.from(whole.querySelectorAll("h2"), (h) => h.id);
    whole.remove();
    const { container } = render(<MarkdownPreview content={source} />);
    expect(Array.from(container.querySelectorAll("h2"), (h) => h.id)).toEqual(expected);
    expect(new Set(expected).size).toBe(expected.length);
  }, 60_000);

  // React keeps the props it last rendered an element with on the element.
  const renderedWith = (element: Element) => (element as unknown as Record<string, unknown>)[Object.keys(element).find((key) => key.startsWith("__reactProps$"))!];

  test("with alike headings, a change renders again only its own part, and the anchors stay numbered over the whole note", async () => {
    const parts = [long("Same"), long("Other"), long("Same"), long("Last")];
    const { container, rerender } = render(<MarkdownPreview content={parts.join("")} />);
    const paragraphs = () => Array.from(container.querySelectorAll("h2 + p"));
    const ids = () => Array.from(container.querySelectorAll("h2"), (h) => h.id);
    const before = paragraphs();
    const props = before.map(renderedWith);
    expect(before).toHaveLength(4);

    parts[2] = parts[2].replace("Line 7 ", "Line 7 changed ");
    rerender(<MarkdownPreview content={parts.join("")} />);
    expect(container.textContent).toContain("Line 7 changed");
    expect(ids()).toEqual(["same", "other", "same-1", "last"]);
    for (const i of [0, 1, 3]) {
      expect(paragraphs()[i]).toBe(before[i]);
      expect(renderedWith(paragraphs()[i])).toBe(props[i]);
    }

    // A heading renamed to an alike one renumbers the later one without rendering it again.
    const third = paragraphs()[2];
    parts[1] = parts[1].replace("## Other", "## Same");
    rerender(<MarkdownPreview content={parts.join("")} />);
    expect(ids()).toEqual(["same", "same-1", "same-2", "last"]);
    expect(paragraphs()[2]).toBe(third);
    expect(paragraphs()[0]).toBe(before[0]);
  }, 60_000);
});

describe("the heading anchors of a preview shown a step at a time", () => {
  const long = (heading: string) =>
    `## ${heading}\n` + Array.from({ length: 340 }, (_, i) => `Line ${i} with some **bold** words.`).join("\n") + "\n";
  const wholeIds = (source: string) => {
    const whole = render(
      <ReactMarkdown remarkPlugins={[remarkGfm, remarkMath]} rehypePlugins={[rehypeKatex, rehypeSlug]}>
        {source}
      </ReactMarkdown>,
    );
    const ids = Array.from(whole.container.querySelectorAll("h2"), (h) => h.id);
    whole.unmount();
    return ids;
  };
  const same = ["Notes", "Notes", "Notes 1", "Other", "Notes", "Notes-1", "Notes", "Other", "Notes 1", "Notes", "Other", "Notes"];

  test.each([
    ["alike headings in every step", same, same],
    ["a heading renamed to an alike one in a shown part", same, same.map((h, i) => (i === 3 ? "Notes" : h))],
    ["a shown part edited below its heading", same, same.map((h, i) => (i === 1 ? `${h}\n\n## Notes` : h))],
    ["a shown part removed", same, same.filter((_, i) => i !== 1)],
    ["a part with an alike heading put first", same, ["Notes 1", ...same]],
  ])("%s while the preview is being shown: the anchors one render of the whole note gives", async (_, before, after) => {
    const source = (headings: string[]) => headings.map((heading) => long(heading)).join("");
    const { container, rerender } = render(<MarkdownPreview content={source(before)} />);
    const ids = () => Array.from(container.querySelectorAll("h2"), (h) => h.id);
    // The first step is shown with its anchors; the rest is still to come.
    const first = ids();
    expect(first.length).toBeGreaterThan(0);
    expect(first.length).toBeLessThan(before.length);
    expect(first).toEqual(wholeIds(source(before)).slice(0, first.length));
    rerender(<MarkdownPreview content={source(after)} />);
    const expected = wholeIds(source(after));
    await waitFor(() => expect(ids()).toHaveLength(expected.length), { timeout: 60_000 });
    expect(ids()).toEqual(expected);
  }, 120_000);

  test("a step numbers its own headings, not every heading shown before it", () => {
    const blocksPerStep = 40;
    const step = (box: Element, i: number) => {
      for (let j = 0; j < blocksPerStep; j++) {
        const block = document.createElement(j % 4 === 0 ? "h2" : "blockquote");
        if (j % 4 === 0) block.setAttribute("data-md-slug", `step-${i % 7}`);
        else block.innerHTML = '<p>text</p><h3 data-md-slug="inner">Inner</h3>';
        box.append(block);
      }
    };
    const reveal = (steps: number) => {
      const box = document.createElement("div");
      const numbering = new HeadingNumbering();
      for (let i = 0; i < steps; i++) {
        step(box, i);
        numbering.more(box);
      }
      expect(box.lastElementChild!.querySelector("h3")!.id).toBe(`inner-${(steps * blocksPerStep * 3) / 4 - 1}`);
    };
    expect(growthOverFourTimesTheSize(reveal, 60)).toBeLessThan(8);
  }, 60_000);
});

describe("a long paragraph previewed in pieces", () => {
  // A pasted log: one paragraph of about 250 KB, some of its lines with inline Markdown.
  const log = Array.from({ length: 5_000 }, (_, i) => (i % 100 === 7 ? `line ${i} **bold** and \`code\`` : `line ${i}: lorem ipsum dolor sit amet`)).join("\n");

  test("shows every line as one paragraph would: the same text and marks, and no gap or first-line indent between its pieces", async () => {
    const { container } = render(<MarkdownPreview content={`# Log\n\n${log}\n`} firstLineIndent={2} />);
    await waitFor(() => expect(container.textContent).toContain("line 4999"), { timeout: 30_000 });
    const paragraphs = Array.from(container.querySelectorAll("p"));
    expect(paragraphs.length).toBeGreaterThan(10);
    expect(paragraphs.map((p) => p.textContent).join("\n")).toBe(log.replace(/\*\*|`/g, ""));
    expect(container.querySelectorAll("strong")).toHaveLength(50);
    expect(container.querySelectorAll("code")).toHaveLength(50);
    expect(paragraphs[0].style.textIndent).toBe("2em");
    expect(paragraphs[0].style.marginTop).toBe("");
    for (const [i, p] of paragraphs.entries()) {
      if (i > 0) expect([p.style.marginTop, p.style.textIndent]).toEqual(["0px", "0px"]);
      if (i < paragraphs.length - 1) expect(p.style.marginBottom).toBe("0px");
    }
    expect(paragraphs.at(-1)!.style.marginBottom).toBe("");
  }, 60_000);
});

describe("a pasted log with unknown tags in its lines", () => {
  // One paragraph; each line holds a tag the preview's sanitiser takes away, keeping the text.
  const log = (count: number) => Array.from({ length: count }, (_, i) => `line ${i} the quick fox <tag> & more text 中文`).join("\n") + "\n";

  test("a note cut at its headings shows what the whole note rendered at once shows", async () => {
    const section = (k: number) =>
      `## Part ${k}\n\n<tag>\n\n` +
      Array.from({ length: 120 }, (_, i) => `Line ${i} with <tag> words, <x-note id="n${i}"/> and **bold <tag> text** $x_${i}$.`).join("\n") +
      `\n\n- item <tag>\n- item\n\n> quote <tag>\n\n<tag data-x='1'>\n## held by the tag's block\n\n`;
    const source = Array.from({ length: 5 }, (_, k) => section(k)).join("");
    expect(source.length).toBeGreaterThan(PARTS_FROM_CHARS);
    // A link definition keeps a note whole.
    const whole = render(<MarkdownPreview content={`${source}[unused]: https://example.org\n`} renderHtml />).container;
    const cut = render(<MarkdownPreview content={source} renderHtml />).container;
    await waitFor(() => expect(cut.textContent).toContain("Part 4"));
    // Parts render apart, so only the line breaks between blocks may differ.
    const blocks = (box: Element) => box.innerHTML.replaceAll("\n", "");
    expect(blocks(cut)).toBe(blocks(whole));
    expect(previewSourceParts(source)).toHaveLength(5);
    expect(cut.querySelectorAll("h2")).toHaveLength(5);
    expect(cut.querySelector("tag, x-note")).toBeNull();
  }, 60_000);

  test("shows its first lines at once, whatever its length, and then every line, without the tags", async () => {
    // The whole paragraph in one render took half a minute for 16,000 lines, and four times
    // the lines took more than ten times as long.
    const firstRender = (count: number) => render(<MarkdownPreview content={log(count)} renderHtml />).unmount();
    expect(growthOverFourTimesTheSize(firstRender, 1_500)).toBeLessThan(2.5);
    const { container } = render(<MarkdownPreview content={log(6_000)} renderHtml />);
    await waitFor(() => expect(container.textContent).toContain("line 5999 "), { timeout: 60_000 });
    const paragraphs = Array.from(container.querySelectorAll("p"));
    expect(paragraphs.length).toBeGreaterThan(10);
    expect(paragraphs.map((p) => p.textContent).join("\n")).toBe(log(6_000).replaceAll("<tag>", "").trimEnd());
    expect(container.querySelector("tag, .zindle-md-plain")).toBeNull();
  }, 120_000);
});

describe("a long note with raw HTML previewed in parts", () => {
  const blocks = (from: number, count: number) =>
    Array.from({ length: count }, (_, i) => `block ${from + i}: some *em*, <tag>x</tag> and <span>kept</span>\n\n`).join("");
  // Raw HTML that holds blocks together, each between plain blocks that may be cut apart.
  const around = (opening: string, closing: string, k: number) => blocks(k * 1_000, 120) + opening + blocks(k * 1_000 + 500, 120) + closing;
  test.each([
    [
      "elements open over many blocks",
      [
        around("<div>\n\n", "</div>\n\n", 1),
        around("open <b>bold\n\n", "close</b> here\n\n", 2),
        around("<!--\n\n## hidden\n\n", "-->\n\n", 3),
        around("<pre>\n\n", "</pre>\n\n", 4),
        around("<table>\n\n", "</table>\n\n", 5),
        around("<span>\n\n", "a </span> that cannot close it\n\n", 6),
        blocks(9_000, 120),
      ],
    ],
    [
      "blocks whose HTML closes within them",
      [
        blocks(0, 120),
        Array.from({ length: 120 }, (_, i) => `<details>\n<summary>Run ${i}</summary>\n\nall *fine*\n\n</details>\n\n`).join(""),
        Array.from({ length: 120 }, (_, i) => `- <div>item ${i}\n- other\n\n</div>\n\npara\n\n`).join(""),
        Array.from({ length: 120 }, (_, i) => `para ${i}\n<span>\n\nnext ${i}\n\n`).join(""),
        Array.from({ length: 120 }, (_, i) => `code \`</div>\` and \`<div>\` ${i}\n\n    </div>\n\n`).join(""),
        blocks(1_000, 120),
      ],
    ],
  ])("%s shows what the whole note rendered at once shows", async (_name, pieces) => {
    const source = pieces.join("") + "the end\n";
    expect(previewSourceParts(source).length).toBeGreaterThan(3);
    // A link definition keeps a note whole.
    const whole = render(<MarkdownPreview content={`${source}\n[unused]: https://example.org\n`} renderHtml />).container;
    const cut = render(<MarkdownPreview content={source} renderHtml />).container;
    await waitFor(() => expect(cut.textContent).toContain("the end"), { timeout: 60_000 });
    // Parts render apart, so only the line breaks between blocks may differ.
    const shown = (box: Element) => box.innerHTML.replaceAll("\n", "");
    expect(shown(cut)).toBe(shown(whole));
  }, 120_000);

  test.each([
    ["unknown tags", (i: number) => `line ${i}: <tag>the quick</tag> fox`, "tag"],
    ["kept tags", (i: number) => `line ${i}: <span>the quick</span> fox`, "span"],
    ["formatting tags", (i: number) => `line ${i}: <b>the quick</b> fox`, "b"],
  ])("a pasted log whose lines open and close %s shows in pieces every line as one paragraph would", async (_name, line, tag) => {
    const log = Array.from({ length: 4_000 }, (_, i) => line(i)).join("\n");
    expect(previewSourceParts(log).length).toBeGreaterThan(10);
    const { container } = render(<MarkdownPreview content={log} renderHtml />);
    await waitFor(() => expect(container.textContent).toContain("line 3999:"), { timeout: 60_000 });
    const paragraphs = Array.from(container.querySelectorAll("p"));
    expect(paragraphs.map((p) => p.textContent).join("\n")).toBe(log.replace(/<\/?\w+>/g, ""));
    expect(container.querySelectorAll(`p > ${tag}`)).toHaveLength(tag === "tag" ? 0 : 4_000);
  }, 120_000);
});

describe("a preview of megabytes", () => {
  const lines = (from: number, count: number) => Array.from({ length: count }, (_, i) => `line ${from + i}: lorem ipsum dolor sit amet`).join("\n");
  const big = `${lines(0, 20_000)}\n`;

  test("shows its start in the first render and the rest in later ones, and a change to a shown part at once", async () => {
    const { container, rerender } = render(<MarkdownPreview content={big} />);
    // The first render holds only the start: the page gets its turn before the rest.
    expect(container.textContent).toContain("line 0:");
    expect(container.textContent).not.toContain("line 19999:");
    await waitFor(() => expect(container.textContent).toContain("line 19999:"), { timeout: 30_000 });
    const first = container.querySelector("p");

    rerender(<MarkdownPreview content={big.replace("line 10000:", "line 10000 changed:")} />);
    expect(container.textContent).toContain("line 10000 changed:");
    expect(container.textContent).toContain("line 19999:");
    expect(container.querySelector("p")).toBe(first);
  }, 60_000);
});

describe("structures too deep for the renderer", () => {
  const deep = 10_000;
  test.each([
    ["quotes", ">".repeat(deep) + " deepest"],
    ["spaced quotes", "> ".repeat(deep) + "deepest"],
    ["list items on one line", "- ".repeat(deep) + "deepest"],
    ["numbered items on one line", "1. ".repeat(deep) + "deepest"],
    ["nested HTML blocks", "<div>".repeat(deep) + "deepest" + "</div>".repeat(deep)],
  ])("%s, 10,000 levels, show as their text", async (_name, structure) => {
    const started = performance.now();
    const container = html(`before\n\n${structure}\n\nafter`);
    expect(performance.now() - started).toBeLessThan(5_000);
    expect(container.textContent).toContain("deepest");
    await waitFor(() => expect(container.textContent).toContain("after"), { timeout: 30_000 });
  }, 120_000);

  test("in a long note only the part holding them shows as text; the others render", () => {
    const filler = Array.from({ length: 700 }, (_, i) => `Line ${i} with some **bold** words.`).join("\n");
    const source = `## First\n\n${filler}\n\n## Deep\n\n${">".repeat(deep)} deepest\n\n## Last\n\n${filler}\n`;
    expect(source.length).toBeGreaterThan(PARTS_FROM_CHARS);
    const container = html(source);
    expect(Array.from(container.querySelectorAll("h2"), (h) => h.textContent)).toEqual(["First", "Last"]);
    expect(container.querySelectorAll("strong")).toHaveLength(2 * 700);
    expect(container.querySelector(".zindle-md-plain")!.textContent).toContain("## Deep");
  }, 120_000);

  test.each([
    ["100 quotes", ">".repeat(100) + " x", "blockquote"],
    ["100 list items", "- ".repeat(100) + "x", "li"],
  ])("%s on a line still render", (_name, structure, selector) => {
    const container = html(structure);
    expect(container.querySelectorAll(selector)).toHaveLength(100);
    expect(container.querySelector(".zindle-md-plain")).toBeNull();
  });
});

describe("a table of a megabyte", () => {
  const rows = 30_000;
  const table = (count: number) =>
    "| N | Name | Note |\n|---|---|---|\n" + Array.from({ length: count }, (_, i) => `| ${i} | row ${i} | x |`).join("\n") + "\n\nafter\n";
  const source = table(rows);

  test("shows its start at once, then every row under one header", async () => {
    expect(source.length).toBeGreaterThan(600_000);
    // The first render holds the table's first rows only: four times the rows take no longer
    // (the whole table in one render took four times as long, and half a minute at this size).
    const firstRender = (count: number) => render(<MarkdownPreview content={table(count)} />).unmount();
    expect(growthOverFourTimesTheSize(firstRender, rows / 4)).toBeLessThan(2.5);
    const { container } = render(<MarkdownPreview content={source} />);
    await waitFor(() => expect(container.textContent).toContain("after"), { timeout: 120_000 });
    expect(container.querySelectorAll("thead")).toHaveLength(1);
    expect(container.querySelectorAll("th")[1].textContent).toBe("Name");
    const shown = container.querySelectorAll("tbody tr");
    expect(shown).toHaveLength(rows);
    const cells = Array.from(shown[rows - 1].querySelectorAll("td"), (td) => td.textContent);
    expect(cells).toEqual([`${rows - 1}`, `row ${rows - 1}`, "x"]);
    // The pieces line up: each takes its columns' widths alike.
    const tables = container.querySelectorAll(".zindle-md-table");
    expect(tables.length).toBeGreaterThan(1);
    expect(container.querySelectorAll(".zindle-md-table-cut")).toHaveLength(tables.length);
  }, 180_000);
});
