// The one allow-list sanitiser of note markup. Note HTML arrives from note files,
// imports, the clipboard and other devices, so every path that puts such markup into
// a page (the rich text editor's value and insertions, converted content, tile cards)
// passes it through `sanitizeNoteHtml` first. The Markdown preview, which builds its
// tree with rehype, shares the style and link rules below (`filterDialectStyle`,
// `isAllowedHref`).
//
// What survives: the dialect's elements; its data attributes; `href` with http, https,
// mailto or zindle-note; image sources that are relative paths or http, https, blob,
// asset or data-image addresses; `style` reduced to the dialect's properties
// (colour, highlight, font size, alignment, image width and height).

import createDOMPurify, { type DOMPurify } from "dompurify";

const ALLOWED_TAGS = [
  "a",
  "b",
  "blockquote",
  "br",
  "caption",
  "code",
  "del",
  "div",
  "em",
  "font",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "hr",
  "i",
  "img",
  "li",
  "mark",
  "ol",
  "p",
  "pre",
  "s",
  "span",
  "strike",
  "strong",
  "sub",
  "sup",
  "table",
  "tbody",
  "td",
  "tfoot",
  "th",
  "thead",
  "tr",
  "u",
  "ul",
];

const ALLOWED_ATTR = [
  "alt",
  "class",
  "color",
  "colspan",
  "contenteditable",
  "data-checked",
  "data-expanded",
  "data-search-mark",
  "data-zindle-image",
  "data-zindle-note",
  "data-zindle-todo",
  "data-zindle-todo-box",
  "data-zindle-url",
  "href",
  "rowspan",
  "size",
  "src",
  "start",
  "style",
  "title",
  "width",
];

/** CSS properties a note may carry inline. */
export const DIALECT_STYLE_PROPERTIES: ReadonlySet<string> = new Set([
  "color",
  "background-color",
  "font-size",
  "text-align",
  "width",
  "height",
]);

const HREF_SCHEMES = new Set(["http", "https", "mailto", "zindle-note"]);
const SRC_SCHEMES = new Set(["http", "https", "blob", "asset"]);

/** The scheme of an address as a browser reads it (white space and controls ignored), lower-cased; "" when relative. */
export function addressScheme(value: string): string {
  // eslint-disable-next-line no-control-regex
  const compact = value.replace(/[\u0000-\u0020\u007f-\u009f]/g, "");
  const match = /^([a-z][a-z0-9+.-]*):/i.exec(compact);
  return match ? match[1].toLowerCase() : "";
}

/** Whether a link target may stay: http, https, mailto or zindle-note. */
export function isAllowedHref(value: string): boolean {
  return HREF_SCHEMES.has(addressScheme(value));
}

/** Whether an image source may stay: a relative path or an http, https, blob, asset or data:image address. */
export function isAllowedImageSrc(value: string): boolean {
  const scheme = addressScheme(value);
  if (scheme === "") return true;
  if (scheme === "data") return /^data:image\//i.test(value.trim());
  return SRC_SCHEMES.has(scheme);
}

const SAFE_STYLE_VALUE = /^[#a-z0-9.,%()\s-]*$/i;
const UNSAFE_STYLE_VALUE = /url\s*\(|expression|image-set|image\s*\(|element\s*\(|cross-fade/i;

/**
 * The declarations of an inline style that the dialect knows, with plain values
 * (keywords, numbers with units, colours); "" when none survives. A style whose
 * declarations all survive is returned unchanged.
 */
export function filterDialectStyle(style: string): string {
  const declarations = style.split(";");
  const kept: string[] = [];
  let dropped = false;
  for (const declaration of declarations) {
    if (declaration.trim() === "") continue;
    const colon = declaration.indexOf(":");
    const property = colon > 0 ? declaration.slice(0, colon).trim().toLowerCase() : "";
    const value = colon > 0 ? declaration.slice(colon + 1).trim() : "";
    if (
      DIALECT_STYLE_PROPERTIES.has(property) &&
      value !== "" &&
      SAFE_STYLE_VALUE.test(value) &&
      !UNSAFE_STYLE_VALUE.test(value)
    ) {
      kept.push(declaration.trim());
    } else {
      dropped = true;
    }
  }
  if (kept.length === 0) return "";
  return dropped ? kept.join("; ") : style.trim();
}

let instance: DOMPurify | undefined;

function purifier(): DOMPurify {
  if (instance) return instance;
  const purify = createDOMPurify(window);
  purify.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName;
    const value = data.attrValue;
    let keep = true;
    let next = value;
    switch (name) {
      case "style":
        next = filterDialectStyle(value);
        keep = next !== "";
        break;
      case "href":
        keep = isAllowedHref(value);
        break;
      case "src":
        keep = node.nodeName.toLowerCase() === "img" && isAllowedImageSrc(value);
        break;
      case "data-zindle-url": {
        const scheme = addressScheme(value);
        keep = scheme === "http" || scheme === "https";
        break;
      }
      case "contenteditable":
        keep = value.trim().toLowerCase() === "false";
        next = "false";
        break;
    }
    if (!keep) {
      data.keepAttr = false;
      return;
    }
    data.attrValue = next;
  });
  instance = purify;
  return purify;
}

/** The note markup with everything outside the dialect's allow-list removed. */
export function sanitizeNoteHtml(html: string): string {
  if (html === "") return "";
  return purifier().sanitize(html, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOW_UNKNOWN_PROTOCOLS: false,
    ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|zindle-note|blob|asset):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  }) as string;
}
