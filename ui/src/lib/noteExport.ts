// What exporting a note writes: a Markdown note as its .md text, a rich-text note as
// plain .txt text, under a file name made safe from its title.

import { untitledNoteText } from "./noteDialect";
import type { NoteContent } from "./noteTypes";
import { BLOCK_START_MARK, breakBeforeBlocks } from "./plainText";

export interface ExportRecord {
  fileName: string;
  mime: "text/markdown" | "text/plain";
  text: string;
}

// A file name holds at most 255 bytes; the extension (".txt" at most) takes 4 of them.
const MAX_NAME_BYTES = 255 - 4;
const utf8 = new TextEncoder();

/**
 * The title with characters file systems refuse replaced, control characters and leading dots dropped,
 * at most 80 characters and no more than a file name with its extension can hold.
 */
export function safeExportFileName(title: string, fallback = untitledNoteText()): string {
  let name = title.replace(/[\\/:*?"<>|]/g, "_");
  // eslint-disable-next-line no-control-regex
  name = name.replace(/[\u0000-\u001f]/g, "");
  name = name.trim().replace(/^\.+/, "");
  const chars = Array.from(name).slice(0, 80);
  while (utf8.encode(chars.join("")).length > MAX_NAME_BYTES) chars.pop();
  name = chars.join("");
  return name === "" ? fallback : name;
}

const BLOCKS = "p, div, li, tr, h1, h2, h3, h4, h5, h6, blockquote, pre";
const BLOCK_STARTS = `${BLOCKS}, ul, ol, table`;

/**
 * The plain text of note HTML for a .txt export: pictures as "[图片]", web links as
 * their address, blocks on their own lines.
 */
export function htmlToExportText(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const img of Array.from(doc.querySelectorAll("img"))) img.replaceWith(doc.createTextNode("[图片]"));
  for (const link of Array.from(doc.querySelectorAll("a[data-zindle-url]"))) {
    const url = link.getAttribute("data-zindle-url")?.trim();
    if (url) link.replaceWith(doc.createTextNode(url));
  }
  for (const br of Array.from(doc.querySelectorAll("br"))) br.replaceWith(doc.createTextNode("\n"));
  for (const el of Array.from(doc.querySelectorAll(BLOCK_STARTS))) el.prepend(doc.createTextNode(BLOCK_START_MARK));
  for (const el of Array.from(doc.querySelectorAll(BLOCKS))) el.append(doc.createTextNode("\n"));
  const text = breakBeforeBlocks(doc.body.textContent ?? "").replace(/\u00a0/g, " ");
  return text.replace(/[ \t]+\n/g, "\n").replace(/\n{3,}/g, "\n\n").trim();
}

export function exportRecord(note: Pick<NoteContent, "title" | "content" | "format">, fallback?: string): ExportRecord {
  const base = safeExportFileName(note.title, fallback);
  if (note.format === "markdown") return { fileName: `${base}.md`, mime: "text/markdown", text: note.content };
  return { fileName: `${base}.txt`, mime: "text/plain", text: htmlToExportText(note.content) };
}

/** Where the export dialog starts: the file name in the Desktop folder, or the bare name without one. */
export function exportDefaultPath(desktopDir: string | null | undefined, fileName: string): string {
  if (!desktopDir || desktopDir.trim() === "") return fileName;
  return `${desktopDir.replace(/\/+$/, "")}/${fileName}`;
}
