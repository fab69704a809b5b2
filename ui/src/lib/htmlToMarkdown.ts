// Note HTML as Markdown. The HTML is parsed with an inert DOMParser document (no
// scripts run, nothing loads); nothing here calls the host.

function parseBody(html: string): HTMLElement {
  return new DOMParser().parseFromString(html, "text/html").body;
}

const isElement = (node: Node): node is Element => node.nodeType === Node.ELEMENT_NODE;
const tagOf = (node: Node) => (isElement(node) ? node.tagName.toLowerCase() : "");

function childrenToMarkdown(node: Node): string {
  let out = "";
  node.childNodes.forEach((child) => {
    out += nodeToMarkdown(child);
  });
  return out;
}

function indentItem(text: string): string {
  return text.trim().replace(/\n{2,}/g, "\n").replace(/\n/g, "\n  ");
}

function listToMarkdown(list: Element): string {
  const ordered = tagOf(list) === "ol";
  let counter = 1;
  let out = "";
  for (const child of Array.from(list.children)) {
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
      out += `${ordered ? `${counter}. ` : "- "}${indentItem(content)}\n`;
      counter += 1;
    } else if ((tag === "ul" || tag === "ol") && out !== "") {
      // The engine nests a list as a sibling of the items: it belongs to the item before.
      out = `${out.replace(/\n$/, "")}\n  ${indentItem(listToMarkdown(child))}\n`;
    }
  }
  return out === "" ? "" : `${out}\n`;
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

function nodeToMarkdown(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return (node.textContent ?? "").replace(/\u00a0/g, " ");
  if (!isElement(node)) return "";
  const tag = tagOf(node);
  const inner = () => childrenToMarkdown(node);
  switch (tag) {
    case "p":
    case "div":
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
      const text = (node.textContent ?? "").replace(/\n$/, "");
      const code = node.querySelector("code");
      const lang = /(?:^|\s)language-(\S+)/.exec(code?.getAttribute("class") ?? "")?.[1] ?? "";
      return `\`\`\`${lang}\n${text}\n\`\`\`\n\n`;
    }
    case "a": {
      const href = node.getAttribute("href");
      const text = inner();
      if (!href || href.startsWith("zindle-note://")) return text;
      return `[${text === "" ? href : text}](${href})`;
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
