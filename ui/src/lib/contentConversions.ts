// Conversions between the forms a note's body takes: legacy plain text, the note HTML
// dialect, Markdown, plain text for counting, todo lines and the clipboard text of a
// selection. None of them calls the host. HTML is parsed with an inert DOMParser
// document (no scripts run, nothing loads); results that go back into a page pass
// through `sanitizeNoteHtml` at the point of insertion.

import { escapeHtml, escapeHtmlText } from "./noteDialect";

const DIALECT_TAG =
  /<(?:p|div|h[1-6]|ul|ol|li|blockquote|pre|strong|em|u|del|span|img|br|hr|a|font|code|sub|sup|table|thead|tbody|tr|td|th|caption)(?=[\s/>])[^>]*>/i;

/** Whether a stored text holds an opening tag of the note dialect (any case). */
export function containsHtmlTags(text: string): boolean {
  return DIALECT_TAG.test(text);
}

/** Dialect content unchanged; any other text (also "") converted from plain text. */
export function migrateLegacyContent(text: string): { content: string; migrated: boolean } {
  if (containsHtmlTags(text)) return { content: text, migrated: false };
  return { content: plainTextToHtml(text), migrated: true };
}

// Markers of pieces set aside while a line is converted (private-use characters).
const ASIDE = "\ue000";
const MADE = "\ue001";
const END = "\ue002";

const KEPT_INLINE_TAG = /<\/?(?:u|span|font|strong|em|del|b|i|s|br|code)(?=[\s/>])[^>]*>/gi;

/** One line of Markdown-ish text as inline HTML (emphasis, code, links, images). */
export function inlineMarkdownToHtml(line: string): string {
  const aside: string[] = [];
  const made: string[] = [];
  const keep = (list: string[], marker: string, piece: string) => {
    list.push(piece);
    return `${marker}${list.length - 1}${END}`;
  };
  let text = line.replace(KEPT_INLINE_TAG, (tag) => keep(aside, ASIDE, tag));
  text = text.replace(/`([^`]+)`/g, (_m, code: string) => keep(made, MADE, `<code>${escapeHtml(code)}</code>`));
  text = text.replace(/!\[([^\]]*)\]\(([^\s)]+)\)/g, (_m, alt: string, src: string) => {
    const s = escapeHtml(src);
    return keep(made, MADE, `<img src="${s}" alt="${escapeHtml(alt)}" data-zindle-image="${s}">`);
  });
  text = text.replace(/\[([^\]]*)\]\(([^\s)]+)\)/g, (_m, label: string, href: string) =>
    keep(made, MADE, `<a href="${escapeHtml(href)}">${escapeHtml(label)}</a>`),
  );
  text = escapeHtml(text);
  text = text
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/~~(.+?)~~/g, "<del>$1</del>")
    .replace(/\*([^*]+)\*/g, "<em>$1</em>");
  // A link or image made from text that held a code span holds that span's marker.
  const restore = (s: string, marker: string, list: string[]): string =>
    s.replace(new RegExp(`${marker}(\\d+)${END}`, "g"), (_m, i: string) => restore(list[Number(i)] ?? "", marker, list));
  return restore(restore(text, MADE, made), ASIDE, aside);
}

/** Plain or Markdown-ish text as note HTML, line by line (indentation is not kept). */
export function plainTextToHtml(text: string): string {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  let out = "";
  let paragraph: string[] = [];
  let listKind: "ul" | "ol" | null = null;
  let listItems: string[] = [];
  let quote: string[] = [];
  let inFence = false;
  let fence: string[] = [];

  const flushParagraph = () => {
    if (paragraph.length > 0) out += `<p>${paragraph.map(inlineMarkdownToHtml).join("<br>")}</p>`;
    paragraph = [];
  };
  const flushList = () => {
    if (listKind && listItems.length > 0) {
      out += `<${listKind}>${listItems.map((item) => `<li>${inlineMarkdownToHtml(item)}</li>`).join("")}</${listKind}>`;
    }
    listKind = null;
    listItems = [];
  };
  const flushQuote = () => {
    if (quote.length > 0) out += `<blockquote><p>${inlineMarkdownToHtml(quote.join(" "))}</p></blockquote>`;
    quote = [];
  };
  const flushAll = () => {
    flushParagraph();
    flushList();
    flushQuote();
  };
  const writeFence = () => {
    out += `<pre><code>${escapeHtml(fence.join("\n"))}</code></pre>`;
    fence = [];
  };

  for (const raw of lines) {
    const line = raw.trim();
    if (line.startsWith("```")) {
      flushAll();
      if (inFence) {
        writeFence();
        inFence = false;
      } else {
        inFence = true;
      }
      continue;
    }
    if (inFence) {
      fence.push(raw);
      continue;
    }
    if (line === "") {
      flushAll();
      continue;
    }
    if (/^(?:-{3,}|\*{3,}|_{3,})$/.test(line)) {
      flushAll();
      out += "<hr>";
      continue;
    }
    const heading = /^(#{1,5})\s+(.*)$/.exec(line);
    if (heading) {
      flushAll();
      const level = heading[1].length;
      out += `<h${level}>${inlineMarkdownToHtml(heading[2])}</h${level}>`;
      continue;
    }
    const quoted = /^> ?(.*)$/.exec(line);
    if (quoted) {
      flushParagraph();
      flushList();
      quote.push(quoted[1]);
      continue;
    }
    const bullet = /^[-*+]\s+(.*)$/.exec(line);
    const numbered = bullet ? null : /^\d+\.\s+(.*)$/.exec(line);
    if (bullet || numbered) {
      const kind = bullet ? "ul" : "ol";
      flushParagraph();
      flushQuote();
      if (listKind !== kind) flushList();
      listKind = kind;
      listItems.push((bullet ?? numbered)![1]);
      continue;
    }
    if (/^!\[[^\]]*\]\([^\s)]+\)$/.test(line)) {
      flushAll();
      out += inlineMarkdownToHtml(line);
      continue;
    }
    flushList();
    flushQuote();
    paragraph.push(line);
  }
  if (inFence && fence.length > 0) writeFence();
  flushAll();
  return out;
}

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

/** HTML as plain text for counting and todo lines (tags removed, lines kept). */
export function htmlToPlainText(html: string): string {
  return html
    .replace(/<script\b[\s\S]*?<\/script\s*>/gi, "")
    .replace(/<style\b[\s\S]*?<\/style\s*>/gi, "")
    .replace(/<br\b[^>]*>/gi, "\n")
    .replace(/<\/(?:p|div|li|h[1-6]|blockquote|pre|tr)\s*>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&nbsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&amp;/g, "&")
    .replace(/\n{3,}/g, "\n\n");
}

/** Markdown as plain text for counting and list previews. */
export function markdownToPlainText(markdown: string): string {
  return markdown
    .replace(/(```|~~~)[\s\S]*?\1/g, " ")
    .replace(/!\[[^\]]*\]\([^)]*\)/g, " ")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/^#{1,6}\s+/gm, "")
    .replace(/^> ?/gm, "")
    .replace(/^\s*[-*+]\s+/gm, "")
    .replace(/^\s*\d+[.)]\s+/gm, "")
    .replace(/\*\*|__|~~|`/g, "")
    .replace(/[*_]/g, "");
}

const IMG_TAG = /<img\b[^>]*>/gi;

// Asset addresses carry the file path percent-encoded.
function decodeUrl(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}
const SRC_ATTR = /(\ssrc=")([^"]*)(")/i;
const STORED_ATTR = /\sdata-zindle-image="([^"]*)"/i;

/** Every image in its stored form: `src` = the stored path (before a rich-text note is saved). */
export function normalizeImageSources(html: string): string {
  return html.replace(IMG_TAG, (tag) => {
    const stored = STORED_ATTR.exec(tag);
    if (stored) {
      if (!SRC_ATTR.test(tag)) return tag;
      return tag.replace(SRC_ATTR, (_m, open: string, _v: string, close: string) => `${open}${stored[1]}${close}`);
    }
    const src = SRC_ATTR.exec(tag);
    if (!src) return tag;
    const path = decodeUrl(decodeAttribute(src[2])).replace(/\\/g, "/");
    const at = path.indexOf("/images/");
    if (at < 0) return tag;
    const storedPath = escapeHtml(path.slice(at + 1));
    const withSrc = tag.replace(SRC_ATTR, (_m, open: string, _v: string, close: string) => `${open}${storedPath}${close}`);
    return withSrc.replace(/^<img/i, (head) => `${head} data-zindle-image="${storedPath}"`);
  });
}

function decodeAttribute(value: string): string {
  return value
    .replace(/&quot;/g, '"')
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
}

/** Relative image sources turned into loadable URLs under the data directory (for display). */
export function resolveImageSources(html: string, baseDir: string | null | undefined, makeUrl: (path: string) => string): string {
  if (!baseDir) return html;
  const base = baseDir.replace(/[\\/]+$/, "");
  return html.replace(IMG_TAG, (tag) =>
    tag.replace(SRC_ATTR, (whole, open: string, value: string, close: string) => {
      // Loadable already: web, asset, data and blob addresses, and paths of the page's own origin.
      if (/^(?:https?:|asset:|data:|blob:|\/)/i.test(value.trim())) return whole;
      const path = decodeAttribute(value).replace(/\\/g, "/");
      const full = path.startsWith("images/") ? `${base}/${path}` : `${base}/images/${path}`;
      return `${open}${escapeHtml(makeUrl(full))}${close}`;
    }),
  );
}

const firstChars = (text: string, n: number) => Array.from(text).slice(0, n).join("");

/** Up to 50 todo texts from a note's lines, each at most 60 characters. */
export function htmlToTodoLines(html: string): string[] {
  return htmlToPlainText(html)
    .split("\n")
    .map((line) => line.replace(/\s+/g, " ").trim())
    .filter((line) => line !== "")
    .slice(0, 50)
    .map((line) => firstChars(line, 60));
}

/** A selection's text as one todo text (blanks collapsed, at most 60 characters); "" when nothing is left. */
export function todoTextFromSelection(text: string): string {
  return firstChars(text.replace(/[\s\u00a0\u200b-\u200d\ufeff]+/g, " ").trim(), 60);
}

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const isList = (node: Node) => tagOf(node) === "ul" || tagOf(node) === "ol";
const LINE_TAGS = new Set(["p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "tr"]);

function ownText(element: Node): string {
  let text = "";
  element.childNodes.forEach((child) => {
    if (child.nodeType === Node.TEXT_NODE) text += child.textContent ?? "";
    else if (isElement(child) && !isList(child)) text += ownText(child);
  });
  return collapse(text);
}

function nestedListsOf(item: Element): Element[] {
  return Array.from(item.querySelectorAll("ul, ol")).filter((list) => list.parentElement?.closest("li") === item);
}

function walkList(node: Node, level: number, lines: string[]): void {
  const indent = "    ".repeat(level);
  if (node.nodeType === Node.TEXT_NODE) {
    const text = collapse(node.textContent ?? "");
    if (text !== "") lines.push(indent + text);
    return;
  }
  if (!isElement(node)) return;
  const tag = tagOf(node);
  if (tag === "ul" || tag === "ol") {
    let n = 1;
    for (const item of Array.from(node.children)) {
      if (tagOf(item) !== "li") continue;
      lines.push(`${indent}${tag === "ol" ? `${n}. ` : "· "}${ownText(item)}`);
      n += 1;
      for (const sub of nestedListsOf(item)) walkList(sub, level + 1, lines);
    }
    return;
  }
  if (LINE_TAGS.has(tag)) {
    const text = ownText(node);
    if (text !== "") lines.push(indent + text);
    for (const child of Array.from(node.children)) if (isList(child)) walkList(child, level, lines);
    return;
  }
  node.childNodes.forEach((child) => walkList(child, level, lines));
}

const tidy = (lines: string[]) => {
  const text = lines
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return text === "" ? undefined : text;
};

function itemAroundStart(range: Range): Element | null {
  const start = range.startContainer;
  const element = isElement(start) ? start : start.parentElement;
  if (!element) return null;
  return element.closest("li") ?? element.querySelector("li");
}

function numberingOf(item: Element | null): { ordered: boolean; first: number } {
  const list = item?.parentElement;
  if (!item || !list) return { ordered: false, first: 1 };
  const items = Array.from(list.children).filter((child) => tagOf(child) === "li");
  return { ordered: tagOf(list) === "ol", first: items.indexOf(item) + 1 };
}

/**
 * A list-aware clipboard text of a selection: items keep their markers ("N. " or
 * "· "); undefined when no list is involved (the caller copies as usual).
 */
export function selectionToPlainText(range: Range): string | undefined {
  const fragment = range.cloneContents();
  if (fragment.querySelector("ul, ol")) {
    const lines: string[] = [];
    fragment.childNodes.forEach((node) => walkList(node, 0, lines));
    return tidy(lines);
  }
  const topItems = Array.from(fragment.children).filter((child) => tagOf(child) === "li");
  if (topItems.length > 0) {
    const { ordered, first } = numberingOf(itemAroundStart(range));
    const lines: string[] = [];
    topItems.forEach((item, i) => {
      lines.push(`${ordered ? `${first + i}. ` : "· "}${ownText(item)}`);
      for (const sub of nestedListsOf(item)) walkList(sub, 1, lines);
    });
    return tidy(lines);
  }
  const startElement = isElement(range.startContainer) ? range.startContainer : range.startContainer.parentElement;
  const item = startElement?.closest("li") ?? null;
  if (item) {
    const { ordered, first } = numberingOf(item);
    const lines = range
      .toString()
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== "")
      .map((line, i) => `${ordered ? `${first + i}. ` : "· "}${line}`);
    return tidy(lines);
  }
  return undefined;
}

const SYNC_GUIDE = `这篇笔记说明如何在多台电脑之间同步你的笔记。同步时，笔记、待办和图片会先在本机加密，再上传到你选择的服务器；服务器上只有加密后的数据。

一、准备 WebDAV 服务
可以使用坚果云、Nextcloud 等支持 WebDAV 的网盘。请在网盘自己的网页或客户端里创建一个“应用密码”（第三方应用密码），不要直接使用登录密码。
记下服务器地址（例如 https://dav.jianguoyun.com/dav/）和你的账号邮箱。

二、填写同步设置
打开设置里的同步页面，填入服务器地址、账号邮箱和应用密码。
请按这个顺序操作：先点“测试连接”，确认连接成功后点“保存”，最后点“立即同步”。

三、端到端加密口令
第一次同步时需要设置一个加密口令。所有数据都用它在本机加密，服务器和任何人都看不到你的内容。
口令只保存在你的电脑上。如果忘记了口令，任何人（包括我们）都无法帮你恢复已经上传的数据，请把它记在安全的地方。

四、在多台设备上使用
在另一台电脑上安装本程序，填入同样的服务器地址、账号和应用密码，再输入同一个加密口令，然后同步即可。
如果两台设备同时改了同一篇笔记，程序会保留两份：另一份会作为冲突副本出现在列表里，标题后带有设备名称，你可以对照后手动合并。

五、常见问题
连接失败：检查服务器地址是否以 https:// 开头、是否以 / 结尾，应用密码是否正确。
同步很慢：第一次同步需要上传全部内容，图片较多时会久一些，之后只同步有变化的部分。
提示口令不对：请确认每台设备输入的加密口令完全一致。

六、卸载与数据
卸载程序不会删除本机的笔记，它们仍保存在数据目录里；服务器上的加密数据也会保留，直到你自己删除。`;

/** The built-in guide note to cloud sync, as note HTML paragraphs. */
export function buildSyncGuideHtml(): string {
  return SYNC_GUIDE.split(/\n\s*\n/)
    .map((paragraph) => `<p>${paragraph.split("\n").map(escapeHtmlText).join("<br>")}</p>`)
    .join("");
}
