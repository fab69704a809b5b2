// Image sources of note HTML: the stored form (a path under images/) before a save,
// loadable addresses under the data directory before showing.

import { escapeHtml } from "./noteDialect";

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

/**
 * `html` with every image whose `src` is `address` (a page-local `blob:` picture the
 * engine pasted) replaced by `markup`.
 */
export function replaceImageAtAddress(html: string, address: string, markup: string): string {
  return html.replace(IMG_TAG, (tag) => {
    const src = SRC_ATTR.exec(tag);
    return src && decodeAttribute(src[2]) === address ? markup : tag;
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
