// Note HTML as Markdown. The HTML is parsed with an inert DOMParser document (no
// scripts run, nothing loads); nothing here calls the host.

function parseBody(html: string): HTMLElement {
  return new DOMParser().parseFromString(html, "text/html").body;
}

const isElement = (node: Node): node is Element => node.nodeType === Node.ELEMENT_NODE;
const tagOf = (node: Node) => (isElement(node) ? node.tagName.toLowerCase() : "");

const BLOCK_TAGS = new Set(["p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "blockquote", "ul", "ol", "pre", "table"]);

function childrenToMarkdown(node: Node): string {
  // What is known of the text so far is kept beside it: reading the text itself (trim,
  // endsWith) flattens the growing string at every child, which takes seconds for the
  // thousands of lines of a note of a megabyte.
  let out = "";
  let hasText = false;
  let tail = "";
  const add = (piece: string) => {
    out += piece;
    hasText ||= piece.trim() !== "";
    tail = (tail + piece).slice(-2);
  };
  node.childNodes.forEach((child) => {
    const piece = nodeToMarkdown(child);
    // Text right before a block ("one<div>two</div>") is a paragraph of its own.
    if (piece !== "" && BLOCK_TAGS.has(tagOf(child)) && hasText && tail !== "\n\n") {
      add(tail.endsWith("\n") ? "\n" : "\n\n");
    }
    add(piece);
  });
  return out;
}

// A checklist line as a task-list item that keeps its ticked state.
function checklistToMarkdown(line: Element): string {
  const text = childrenToMarkdown(line).trim().replace(/\n{2,}/g, "\n").replace(/\n/g, "\n  ");
  return `- [${line.getAttribute("data-checked") === "true" ? "x" : " "}] ${text}\n\n`;
}

function indentItem(text: string): string {
  return text.trim().replace(/\n{2,}/g, "\n").replace(/\n/g, "\n  ");
}

function listToMarkdown(list: Element): string {
  const ordered = tagOf(list) === "ol";
  let counter = 1;
  // One entry per item; a nested list is added to its item's entry, never to all the text
  // before it (a copy of that at every nested list took seconds for an outline of a megabyte).
  const items: string[] = [];
  for (let child = list.firstElementChild; child; child = child.nextElementSibling) {
    const tag = tagOf(child);
    if (tag === "li") {
      let content = "";
      child.childNodes.forEach((node) => {
        const piece = nodeToMarkdown(node);
        const nested = tagOf(node) === "ul" || tagOf(node) === "ol";
        // A list nested after the item's text starts on a line of its own.
        if (nested && content !== "" && !content.endsWith("\n")) content += "\n";
        content += piece;
      });
      const task = child.hasAttribute("data-zindle-todo") ? `[${child.getAttribute("data-checked") === "true" ? "x" : " "}] ` : "";
      items.push(`${ordered ? `${counter}. ` : "- "}${task}${indentItem(content)}`);
      counter += 1;
    } else if ((tag === "ul" || tag === "ol") && items.length > 0) {
      // The engine nests a list as a sibling of the items: it belongs to the item before.
      items[items.length - 1] += `\n  ${indentItem(listToMarkdown(child))}`;
    }
  }
  return items.length === 0 ? "" : `${items.join("\n")}\n\n`;
}

function tableToMarkdown(table: Element): string {
  const rows = Array.from(table.querySelectorAll("tr"));
  if (rows.length === 0) return "";
  const line = (cells: string[]) => `| ${cells.join(" | ")} |`;
  const cellsOf = (row: Element) =>
    Array.from(row.children).map((cell) => childrenToMarkdown(cell).trim().replace(/\n/g, " "));
  const header = cellsOf(rows[0]);
  const lines = [line(header), line(header.map(() => "---")), ...rows.slice(1).map((row) => line(cellsOf(row)))];
  return `${lines.join("\n")}\n\n`;
}

// A code block's text; a line the editor added with Enter is a br, not a line feed, and a
// web address the editor linked there (shown as a label while collapsed) is its address.
function preText(pre: Element): string {
  const copy = pre.cloneNode(true) as Element;
  for (const br of Array.from(copy.querySelectorAll("br"))) br.replaceWith("\n");
  for (const link of Array.from(copy.querySelectorAll("a[data-zindle-url]"))) {
    const url = link.getAttribute("data-zindle-url")?.trim();
    if (url) link.replaceWith(url);
  }
  return copy.textContent ?? "";
}

function nodeToMarkdown(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return (node.textContent ?? "").replace(/\u00a0/g, " ");
  if (!isElement(node)) return "";
  const tag = tagOf(node);
  const inner = () => childrenToMarkdown(node);
  switch (tag) {
    case "p":
    case "div":
      if (node.hasAttribute("data-zindle-todo")) return checklistToMarkdown(node);
      return `${inner()}\n\n`;
    case "br":
      return "\n";
    case "li":
      return `${inner()}\n\n`;
    case "h1":
    case "h2":
    case "h3":
    case "h4":
    case "h5":
    case "h6":
      return `${"#".repeat(Number(tag[1]))} ${inner().trim()}\n\n`;
    case "hr":
      return "---\n\n";
    case "blockquote": {
      const text = inner().trim();
      if (text === "") return "";
      return `${text
        .split("\n")
        .map((l) => (l === "" ? ">" : `> ${l}`))
        .join("\n")}\n\n`;
    }
    case "ul":
    case "ol":
      return listToMarkdown(node);
    case "strong":
    case "b": {
      const text = inner();
      return text.trim() === "" ? "" : `**${text}**`;
    }
    case "em":
    case "i": {
      const text = inner();
      return text.trim() === "" ? "" : `*${text}*`;
    }
    case "u":
      return `<u>${inner()}</u>`;
    case "del":
    case "s":
    case "strike":
      return `~~${inner()}~~`;
    case "code":
      return `\`${inner()}\``;
    case "pre": {
      const text = preText(node).replace(/\n$/, "");
      const code = node.querySelector("code");
      const lang = /(?:^|\s)language-(\S+)/.exec(code?.getAttribute("class") ?? "")?.[1] ?? "";
      return `\`\`\`${lang}\n${text}\n\`\`\`\n\n`;
    }
    case "a": {
      const href = node.getAttribute("href");
      const text = inner();
      if (!href || href.startsWith("zindle-note://")) return text;
      // A collapsed web link shows a placeholder label: the address is the label.
      const url = node.getAttribute("data-zindle-url")?.trim();
      // Inside code Markdown reads no link: a web address the editor linked there is its address.
      if (url && node.closest("code")) return url;
      const label = text === "" || (url && node.getAttribute("data-expanded") !== "true") ? (url || href) : text;
      return `[${label}](${href})`;
    }
    case "img": {
      const path = node.getAttribute("data-zindle-image") || node.getAttribute("src");
      if (!path) return "";
      return `![${node.getAttribute("alt") ?? ""}](${path})`;
    }
    case "table":
      return tableToMarkdown(node);
    case "script":
    case "style":
      return "";
    default:
      return inner();
  }
}

/** Note HTML as Markdown; formatting Markdown cannot hold (colours, sizes, widths) is dropped. */
export function htmlToMarkdown(html: string): string {
  if (html.trim() === "") return "";
  return childrenToMarkdown(parseBody(html))
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
