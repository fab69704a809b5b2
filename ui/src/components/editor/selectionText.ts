// The list-aware clipboard text of a selection in the rich-text surface: list items
// keep their markers ("N. " or "· ") and nesting.

const isElement = (node: Node): node is Element => node.nodeType === Node.ELEMENT_NODE;
const tagOf = (node: Node) => (isElement(node) ? node.tagName.toLowerCase() : "");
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
