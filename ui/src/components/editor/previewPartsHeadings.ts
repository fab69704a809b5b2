// The heading anchors of a preview shown in parts. Each part gives its headings their
// slug alone (`data-md-slug`, rehypeHeadingSlugs), so that a part never depends on the
// headings of another; once the parts are shown, numberHeadingAnchors gives every
// heading its id, numbering repeats over the whole preview as a render of the whole
// source in one piece does ("notes", "notes-1", ...). React never writes these ids, so
// the parts that alike headings in other parts would renumber are not rendered again.

import rehypeSlug from "rehype-slug";

interface HastNode {
  type: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

const HEADING = /^h[1-6]$/;
const slugOf = rehypeSlug() as unknown as (tree: HastNode) => void;

/** Rehype plugin: each heading without an id of its own gets its slug, unnumbered, as `data-md-slug`. */
export function rehypeHeadingSlugs() {
  const walk = (node: HastNode) => {
    for (const child of node.children ?? []) {
      if (child.type !== "element") continue;
      if (!HEADING.test(child.tagName ?? "")) {
        walk(child);
        continue;
      }
      if (child.properties?.id) continue;
      // Slugged on its own, so that no earlier heading numbers it.
      const alone: HastNode = { type: "element", tagName: child.tagName, properties: {}, children: child.children };
      slugOf({ type: "root", children: [alone] });
      child.properties = { ...child.properties, dataMdSlug: String(alone.properties?.id ?? "") };
    }
  };
  return (tree: HastNode) => walk(tree);
}

/** Gives the headings under `box` their ids: the slug, numbered from its second use on. */
export function numberHeadingAnchors(box: ParentNode): void {
  const used = new Map<string, number>();
  for (const heading of box.querySelectorAll<HTMLElement>("h1, h2, h3, h4, h5, h6")) {
    const slug = heading.getAttribute("data-md-slug");
    if (slug === null) continue;
    let id = slug;
    while (used.has(id)) {
      const n = (used.get(slug) ?? 0) + 1;
      used.set(slug, n);
      id = `${slug}-${n}`;
    }
    used.set(id, 0);
    if (heading.id !== id) heading.id = id;
  }
}
