// The heading anchors of a preview shown in parts. Each part gives its headings their
// slug alone (`data-md-slug`, rehypeHeadingSlugs), so that a part never depends on the
// headings of another; once the parts are shown, numberHeadingAnchors gives every
// heading its id, numbering repeats over the whole preview as a render of the whole
// source in one piece does ("notes", "notes-1", ...). While a long preview is shown a
// step at a time, HeadingNumbering numbers each step's headings only, going on from
// the step before. React never writes these ids, so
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

const HEADINGS = "h1, h2, h3, h4, h5, h6";

/** Gives a heading its id: its slug, numbered from the slug's second use on in `used`. */
function numberHeading(heading: HTMLElement, used: Map<string, number>): void {
  const slug = heading.getAttribute("data-md-slug");
  if (slug === null) return;
  let id = slug;
  while (used.has(id)) {
    const n = (used.get(slug) ?? 0) + 1;
    used.set(slug, n);
    id = `${slug}-${n}`;
  }
  used.set(id, 0);
  if (heading.id !== id) heading.id = id;
}

/** Gives the headings under `box` their ids: the slug, numbered from its second use on. */
export function numberHeadingAnchors(box: ParentNode): void {
  const used = new Map<string, number>();
  for (const heading of box.querySelectorAll<HTMLElement>(HEADINGS)) numberHeading(heading, used);
}

/**
 * The heading ids of a preview whose blocks are shown a step at a time at its end.
 * `all` numbers every heading under the box anew, as numberHeadingAnchors does; `more`
 * goes on after the last block it numbered, so a step costs what its own blocks cost,
 * the headings shown before keep their ids, and the ids come out as `all` gives them.
 * `more` is right only while the blocks numbered before are unchanged.
 */
export class HeadingNumbering {
  private box: Element | null = null;
  private used = new Map<string, number>();
  private last: Element | null = null;

  all(box: Element): void {
    this.box = box;
    this.used = new Map();
    this.last = null;
    this.more(box);
  }

  more(box: Element): void {
    if (box !== this.box || (this.last !== null && this.last.parentNode !== box)) {
      this.all(box);
      return;
    }
    for (let block = this.last ? this.last.nextElementSibling : box.firstElementChild; block; block = block.nextElementSibling) {
      if (block.matches(HEADINGS)) numberHeading(block as HTMLElement, this.used);
      for (const heading of block.querySelectorAll<HTMLElement>(HEADINGS)) numberHeading(heading, this.used);
      this.last = block;
    }
  }
}
