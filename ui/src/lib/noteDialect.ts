// The note HTML dialect of rich-text notes: its palettes, font-size presets, the
// markup of its special elements (tick boxes, images, note links) and the colour
// helpers the editor and the paste cleaner compare colours with. Pure functions;
// the DOM is touched only where a caller hands a document in.

import { translate } from "../i18n/translate";

/** Text colours of the editor's palette, in menu order. */
export const TEXT_PALETTE = ["#e5484d", "#f5a524", "#d9a400", "#30a46c", "#0891b2", "#0091ff", "#8e4ec6"] as const;

/** Highlight colours of the editor's palette, in menu order. */
export const HIGHLIGHT_PALETTE = [
  "#ffe58f",
  "#b8e986",
  "#9adcff",
  "#ffc1cc",
  "#ffd9a8",
  "#d8c7ff",
  "#c4f2e3",
  "#f0f0f0",
] as const;

export interface FontSizePreset {
  /** Catalogue key of the label. */
  key: string;
  label: string;
  px: number;
  samplePx: number;
}

/** The five font sizes of the size menu. */
export const FONT_SIZE_PRESETS: readonly FontSizePreset[] = [
  { key: "editor.fontSizes.small", label: "小", px: 12, samplePx: 11 },
  { key: "editor.fontSizes.normal", label: "常规", px: 14, samplePx: 13 },
  { key: "editor.fontSizes.medium", label: "中", px: 17, samplePx: 16 },
  { key: "editor.fontSizes.large", label: "大", px: 20, samplePx: 19 },
  { key: "editor.fontSizes.extraLarge", label: "特大", px: 26, samplePx: 23 },
];

/** Label of a note without title or preview, in the current language. */
export const untitledNoteText = () => translate("common.untitledNote", "无标题笔记");
/** Width of a newly inserted image. */
export const INSERTED_IMAGE_WIDTH_PX = 240;
/** The theme ink colour used when the custom property cannot be read. */
export const DEFAULT_INK = "#1a1a18";

/** Escapes ampersand, angle brackets and the double quote as entities. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

/** Escapes ampersand and angle brackets only (text content, not attributes). */
export function escapeHtmlText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

const LEGACY_SIZES_PX = [10, 13, 16, 18, 24, 32, 48];

/** The legacy `font size` (1..7) nearest a pixel size; the lower number wins a tie. */
export function legacyFontSizeFor(px: number): number {
  let best = 1;
  let bestDistance = Infinity;
  LEGACY_SIZES_PX.forEach((size, index) => {
    const distance = Math.abs(size - px);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index + 1;
    }
  });
  return best;
}

/** The preset nearest a pixel size; the first preset wins a tie. */
export function nearestFontSizePreset(px: number): FontSizePreset {
  let best = FONT_SIZE_PRESETS[0];
  for (const preset of FONT_SIZE_PRESETS) {
    if (Math.abs(preset.px - px) < Math.abs(best.px - px)) best = preset;
  }
  return best;
}

/** The preset a size lies within 0.5px of, or undefined. */
export function presetWithin(px: number): FontSizePreset | undefined {
  if (!Number.isFinite(px)) return undefined;
  return FONT_SIZE_PRESETS.find((preset) => Math.abs(preset.px - px) <= 0.5);
}

const clampByte = (n: number) => Math.min(255, Math.max(0, Math.round(n)));
const hex2 = (n: number) => clampByte(n).toString(16).padStart(2, "0");

function expandHex(hex: string): string | undefined {
  if (/^[0-9a-f]{3}$/i.test(hex)) {
    return `#${hex
      .split("")
      .map((d) => d + d)
      .join("")
      .toLowerCase()}`;
  }
  if (/^[0-9a-f]{6}$/i.test(hex)) return `#${hex.toLowerCase()}`;
  return undefined;
}

/**
 * A CSS colour in the editor's comparison form: three- or six-digit hex colours and
 * rgb()/rgba() with at least three numbers (commas, slashes or spaces between them;
 * rounded, clamped to 0..255, alpha ignored) become lower-case "#rrggbb"; anything
 * else is returned trimmed and lower-cased.
 */
export function normalizeCssColor(value: string): string {
  const text = value.trim().toLowerCase();
  if (text.startsWith("#")) {
    const hex = expandHex(text.slice(1));
    if (hex) return hex;
  }
  const fn = /^rgba?\((.*)\)$/.exec(text);
  if (fn) {
    const numbers = fn[1]
      .split(/[\s,/]+/)
      .filter((part) => part !== "")
      .map((part) => Number.parseFloat(part));
    if (numbers.length >= 3 && numbers.slice(0, 3).every((n) => Number.isFinite(n))) {
      return `#${hex2(numbers[0])}${hex2(numbers[1])}${hex2(numbers[2])}`;
    }
  }
  return text;
}

/**
 * The stricter colour reading of pasted content: a three- or six-digit hex colour, or
 * integer rgb()/rgba() with three components and an optional alpha; undefined for any
 * other notation.
 */
export function parsePasteColor(value: string): string | undefined {
  const text = value.trim().toLowerCase();
  if (text.startsWith("#")) return expandHex(text.slice(1));
  const fn = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*(\d*\.?\d+%?)\s*)?\)$/.exec(text);
  if (!fn) return undefined;
  return `#${hex2(Number(fn[1]))}${hex2(Number(fn[2]))}${hex2(Number(fn[3]))}`;
}

/** Whether a palette holds the colour (compared in the paste reading). */
export function paletteColor(value: string, palette: readonly string[]): string | undefined {
  const color = parsePasteColor(value);
  return color !== undefined && palette.includes(color) ? color : undefined;
}

/**
 * Whether a background value counts as no highlight: "transparent", the CSS-wide
 * keywords, an eight-digit hex colour with alpha 00, rgb()/rgba() whose fourth
 * component is 0 (a percentage divided by 100).
 */
export function isTransparentCssValue(value: string): boolean {
  const text = value.trim().toLowerCase();
  if (["transparent", "initial", "unset", "revert", "revert-layer"].includes(text)) return true;
  if (/^#[0-9a-f]{6}00$/.test(text)) return true;
  const fn = /^rgba?\((.*)\)$/.exec(text);
  if (fn) {
    const parts = fn[1].split(/[\s,/]+/).filter((part) => part !== "");
    if (parts.length >= 4) {
      const alpha = parts[3].endsWith("%") ? Number.parseFloat(parts[3]) / 100 : Number.parseFloat(parts[3]);
      return alpha === 0;
    }
  }
  return false;
}

/** Whether a text is blank: only white space, no-break spaces and zero-width characters. */
export function isBlankText(text: string): boolean {
  return !/[^\s\u00a0\u200b-\u200d\ufeff]/.test(text);
}

/** The markup of an empty tick box. */
export const TODO_BOX_HTML = '<span data-zindle-todo-box="true" contenteditable="false"></span>';

/** A new empty tick box element. */
export function createTodoBox(doc: Document): HTMLSpanElement {
  const box = doc.createElement("span");
  box.setAttribute("data-zindle-todo-box", "true");
  box.setAttribute("contenteditable", "false");
  return box;
}

/** The markup of a note image: display source, stored path and the inserted width. */
export function buildImageHtml(displaySrc: string, storedPath: string): string {
  return `<img src="${escapeHtml(displaySrc)}" data-zindle-image="${escapeHtml(storedPath)}" style="width:${INSERTED_IMAGE_WIDTH_PX}px">`;
}

/** The markup of a link to another note; a blank label reads as the untitled text. */
export function buildNoteLinkHtml(noteId: string, label: string): string {
  const text = label.trim() === "" ? untitledNoteText() : label.trim();
  const id = escapeHtml(noteId);
  return `<a data-zindle-note="${id}" href="zindle-note://${id}">${escapeHtml(text)}</a>`;
}

/** The label of a note in links and pickers: trimmed title, else 20 preview characters. */
export function noteLabel(title: string, preview: string, untitled = untitledNoteText()): string {
  const t = title.trim();
  if (t !== "") return t;
  const p = Array.from(preview.trim()).slice(0, 20).join("");
  return p !== "" ? p : untitled;
}

/** The MIME type of a stored image path, by its extension (query ignored); "" when unknown. */
export function imageMimeForPath(path: string): string {
  const clean = path.split("?")[0];
  const dot = clean.lastIndexOf(".");
  const ext = dot >= 0 ? clean.slice(dot + 1).toLowerCase() : "";
  const types: Record<string, string> = {
    png: "image/png",
    jpg: "image/jpeg",
    jpeg: "image/jpeg",
    gif: "image/gif",
    webp: "image/webp",
    bmp: "image/bmp",
    svg: "image/svg+xml",
  };
  return types[ext] ?? "";
}
