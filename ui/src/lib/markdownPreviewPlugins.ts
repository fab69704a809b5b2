// The Markdown preview's own processing steps: alert boxes from quotes that open with
// a marker such as "[!TIP]", the sanitise schema for raw HTML inside Markdown, and the
// style filter that keeps only the note dialect's inline properties.

import { defaultSchema, type Options as SanitizeSchema } from "rehype-sanitize";
import { filterDialectStyle } from "./noteSanitizer";

export const ALERT_TYPES = ["note", "tip", "important", "warning", "caution"] as const;
export type AlertType = (typeof ALERT_TYPES)[number];

interface TreeNode {
  type: string;
  value?: string;
  children?: TreeNode[];
  data?: { hProperties?: Record<string, unknown>; [key: string]: unknown };
  properties?: Record<string, unknown>;
}

const MARKER = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\]\s*/;

function markAlert(quote: TreeNode): void {
  const paragraph = quote.children?.[0];
  if (!paragraph || paragraph.type !== "paragraph" || !paragraph.children) return;
  const first = paragraph.children[0];
  if (!first || first.type !== "text" || typeof first.value !== "string") return;
  const marker = MARKER.exec(first.value);
  if (!marker) return;
  first.value = first.value.slice(marker[0].length);
  if (first.value === "") {
    paragraph.children.shift();
    if (paragraph.children[0]?.type === "break") paragraph.children.shift();
    if (paragraph.children.length === 0) quote.children!.shift();
  }
  quote.data = {
    ...quote.data,
    hProperties: { ...quote.data?.hProperties, dataAlertType: marker[1].toLowerCase() },
  };
}

function visitQuotes(node: TreeNode): void {
  if (node.type === "blockquote") markAlert(node);
  node.children?.forEach(visitQuotes);
}

/** Remark plugin: a quote opening with an alert marker carries `data-alert-type` and loses the marker. */
export function alertBlockquotePlugin() {
  return (tree: unknown) => visitQuotes(tree as TreeNode);
}

const defaults = defaultSchema.attributes ?? {};

/** The default sanitise schema with the few extra tags and attributes notes use. */
export const previewSanitizeSchema: SanitizeSchema = {
  ...defaultSchema,
  tagNames: [...(defaultSchema.tagNames ?? []), "mark", "center", "font", "u", "abbr"],
  attributes: {
    ...defaults,
    "*": [...(defaults["*"] ?? []), "style", "className", "dataAlertType", "data-alert-type"],
    font: ["color", "size", "face"],
    abbr: ["title"],
  },
};

function filterStyles(node: TreeNode): void {
  const props = node.properties;
  if (node.type === "element" && props && typeof props.style === "string") {
    const style = filterDialectStyle(props.style);
    if (style === "") delete props.style;
    else props.style = style;
  }
  node.children?.forEach(filterStyles);
}

/** Rehype plugin: inline styles reduced to the dialect's properties (runs right after sanitising). */
export function rehypeDialectStyle() {
  return (tree: unknown) => filterStyles(tree as TreeNode);
}
