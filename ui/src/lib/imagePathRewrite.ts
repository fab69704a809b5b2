// Pointing a note at the new file of an annotated picture.

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/**
 * Markdown: every `src="old"`, every `src` of an img tag naming it (in any case, in
 * either quotes) and every link target `](old)` becomes the new path; a target may
 * stand in angle brackets and be followed by a title (`](old "title")`).
 */
export function replaceImagePathInMarkdown(markdown: string, oldPath: string, newPath: string): string {
  const path = escapeRegExp(oldPath);
  const quoted = new RegExp(`src="${path}"`, "g");
  const tagSrc = new RegExp(`(\\ssrc\\s*=\\s*)(["'])${path}\\2`, "gi");
  const target = new RegExp(`(\\]\\(\\s*)(?:${path}|<${path}>)(?=\\s*\\)|\\s+["'(])`, "g");
  return markdown
    .replace(/<img\b[^>]*>/gi, (tag) => tag.replace(tagSrc, (_m, head: string, quote: string) => `${head}${quote}${newPath}${quote}`))
    .replace(quoted, () => `src="${newPath}"`)
    .replace(target, (_m, open: string) => `${open}${newPath}`);
}

/** Rich text: the picture stored under the old path gets the new path and the new display source. */
export function replaceImagePathInHtml(html: string, oldPath: string, newPath: string, displaySrc: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  for (const img of Array.from(template.content.querySelectorAll("img[data-zindle-image]"))) {
    if (img.getAttribute("data-zindle-image") !== oldPath) continue;
    img.setAttribute("data-zindle-image", newPath);
    img.setAttribute("src", displaySrc);
  }
  return template.innerHTML;
}
