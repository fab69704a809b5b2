// The drag reordering engine: while the pointer moves, a floating copy of the dragged
// block follows it and the other blocks slide to preview where it would land. The
// engine reports the drop target; callers decide when a drag starts and what a drop
// changes. It touches the page only through inline transforms, the source mark and
// the floating copy, all undone by destroy().
//
// The index arithmetic is exported as plain functions for tests.

export type Flow = "column" | "row";

export interface ReorderTarget {
  id: string;
  after: boolean;
}

/** How the draggable items of a list are found, grouped into blocks and laid out. */
export interface ReorderLayout {
  itemSelector?: string;
  idAttribute?: string;
  groupOf?: (item: HTMLElement) => string | null | undefined;
  blockOf?: (item: HTMLElement) => HTMLElement;
  cardOf?: (item: HTMLElement) => HTMLElement;
  flow?: Flow;
}

export interface ReorderDragOptions extends ReorderLayout {
  container: HTMLElement;
  sourceId: string;
  pointerX: number;
  pointerY: number;
  scrollContainer?: HTMLElement | null;
}

export interface ReorderDrag {
  update(pointerX: number, pointerY: number): ReorderTarget | undefined;
  /**
   * Collects and measures the items again (where each one would be without the
   * preview's move) and lays the preview out anew for the last pointer position,
   * for a list that put rows into the DOM or took them out during the drag.
   * Returns the target there, as `update` does.
   */
  remeasure(): ReorderTarget | undefined;
  destroy(): void;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const DEFAULT_ITEM_SELECTOR = "[data-drag-id]";
export const DEFAULT_ID_ATTRIBUTE = "data-drag-id";
export const PREVIEW_TRANSITION = "transform 220ms cubic-bezier(0.22, 1, 0.36, 1)";
const GHOST_SHADOW = "0 12px 30px -8px rgba(26,26,24,0.35)";

/** The middle element of the sorted positive gaps between consecutive boxes; 0 without any. */
export function medianGap(boxes: readonly Box[]): number {
  const gaps: number[] = [];
  for (let i = 1; i < boxes.length; i++) {
    const gap = boxes[i].top - (boxes[i - 1].top + boxes[i - 1].height);
    if (gap > 0) gaps.push(gap);
  }
  if (gaps.length === 0) return 0;
  gaps.sort((a, b) => a - b);
  return gaps[Math.floor(gaps.length / 2)];
}

/**
 * Column flow: how many of the other blocks lie above the pointer, their middles
 * measured at the start and moved by how far the list has scrolled since.
 */
export function columnInsertIndex(others: readonly Box[], pointerY: number, scrolledBy: number): number {
  let index = 0;
  for (const box of others) {
    if (box.top + box.height / 2 - scrolledBy < pointerY) index++;
  }
  return Math.min(index, others.length);
}

/** Row flow: the nearest other block by its centre, plus one when the pointer is right of it. */
export function rowInsertIndex(others: readonly Box[], pointerX: number, pointerY: number): number {
  let best = -1;
  let bestDistance = Infinity;
  others.forEach((box, i) => {
    const dx = pointerX - (box.left + box.width / 2);
    const dy = pointerY - (box.top + box.height / 2);
    const distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  });
  if (best < 0) return 0;
  const centre = others[best].left + others[best].width / 2;
  return best + (pointerX > centre ? 1 : 0);
}

/** The target for insertion index i among the other blocks (given by their first item ids). */
export function targetForIndex(otherFirstIds: readonly string[], index: number): ReorderTarget | undefined {
  if (otherFirstIds.length === 0) return undefined;
  if (index < otherFirstIds.length) return { id: otherFirstIds[index], after: false };
  return { id: otherFirstIds[otherFirstIds.length - 1], after: true };
}

/** The order of the blocks with the source placed at index i among the others. */
export function orderWithSourceAt<T>(others: readonly T[], source: T, index: number): T[] {
  const order = [...others];
  order.splice(Math.max(0, Math.min(index, others.length)), 0, source);
  return order;
}

/** Column preview: each block's vertical offset when laid out in `order` from `top` down. */
export function columnOffsets(order: readonly Box[], top: number, gap: number): number[] {
  let y = top;
  return order.map((box) => {
    const offset = y - box.top;
    y += box.height + gap;
    return offset;
  });
}

/** Row preview: each block's offset that puts its centre on the centre of slot p. */
export function rowOffsets(order: readonly Box[], slots: readonly Box[]): { dx: number; dy: number }[] {
  return order.map((box, p) => ({
    dx: slots[p].left + slots[p].width / 2 - (box.left + box.width / 2),
    dy: slots[p].top + slots[p].height / 2 - (box.top + box.height / 2),
  }));
}

/**
 * An opaque background for the floating copy from the card's computed background:
 * opaque colours as they are, translucent ones mixed with the card colour, transparent
 * or unreadable ones replaced by it.
 */
export function opaqueBackground(computed: string | null | undefined): string {
  const card = "var(--color-card)";
  const match = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)$/.exec((computed ?? "").trim());
  if (!match) return card;
  const [, r, g, b, rawAlpha] = match;
  let alpha = 1;
  if (rawAlpha !== undefined) alpha = rawAlpha.endsWith("%") ? parseFloat(rawAlpha) / 100 : parseFloat(rawAlpha);
  if (!Number.isFinite(alpha) || alpha <= 0) return card;
  if (alpha >= 1) return `rgb(${r}, ${g}, ${b})`;
  return `color-mix(in srgb, rgb(${r}, ${g}, ${b}) ${(alpha * 100).toFixed(1)}%, ${card})`;
}

/** The value as the text of a quoted selector string: quotes and backslashes escaped, control characters as code points. */
function escapeAttributeValue(value: string): string {
  // eslint-disable-next-line no-control-regex
  return value.replace(/["\\]|[\u0000-\u001f\u007f]/g, (c) => (c === '"' || c === "\\" ? `\\${c}` : `\\${c.charCodeAt(0).toString(16)} `));
}

function boxOf(elements: readonly HTMLElement[]): Box {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const el of elements) {
    const r = el.getBoundingClientRect();
    left = Math.min(left, r.left);
    top = Math.min(top, r.top);
    right = Math.max(right, r.right);
    bottom = Math.max(bottom, r.bottom);
  }
  return { left, top, width: right - left, height: bottom - top };
}

/** The vertical and horizontal move of an element's current transform (also mid-transition). */
function translationOf(element: HTMLElement): { x: number; y: number } {
  if (!element.style.transform) return { x: 0, y: 0 };
  const computed = getComputedStyle(element).transform;
  const m = /^matrix\(([^)]*)\)$/.exec(computed ?? "");
  if (m) {
    const v = m[1].split(",").map(Number);
    if (v.length === 6 && Number.isFinite(v[4]) && Number.isFinite(v[5])) return { x: v[4], y: v[5] };
  }
  const m3 = /^matrix3d\(([^)]*)\)$/.exec(computed ?? "");
  if (m3) {
    const v = m3[1].split(",").map(Number);
    if (v.length === 16 && Number.isFinite(v[12]) && Number.isFinite(v[13])) return { x: v[12], y: v[13] };
  }
  return { x: 0, y: 0 };
}

/** The block's rectangle where it would be without a move of its own. */
function homeBoxOf(element: HTMLElement, items: readonly HTMLElement[]): Box {
  const box = boxOf(items);
  const { x, y } = translationOf(element);
  return { left: box.left - x, top: box.top - y, width: box.width, height: box.height };
}

interface Block {
  element: HTMLElement;
  items: HTMLElement[];
  firstId: string;
  box: Box;
}

interface Ghost {
  move(x: number, y: number): void;
  remove(): void;
}

/** The floating copy of a card that keeps the grab point under the pointer. */
export function createDragGhost(card: HTMLElement, pointerX: number, pointerY: number, idAttribute = DEFAULT_ID_ATTRIBUTE): Ghost {
  const wrapper = document.createElement("div");
  wrapper.setAttribute("data-drag-ghost", "");
  Object.assign(wrapper.style, { position: "fixed", left: "0", top: "0", pointerEvents: "none", zIndex: "9998" });

  const copy = card.cloneNode(true) as HTMLElement;
  for (const el of [copy, ...copy.querySelectorAll<HTMLElement>("*")]) {
    el.removeAttribute("data-drag-id");
    el.removeAttribute(idAttribute);
  }
  copy.classList.remove("opacity-45");
  copy.removeAttribute("data-drag-source");
  copy.removeAttribute("data-press");
  copy.removeAttribute("data-todo-selected");
  copy.querySelectorAll("[data-select-circle]").forEach((el) => el.remove());
  const sourceFields = card.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("textarea, input");
  copy.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("textarea, input").forEach((field, i) => {
    const source = sourceFields[i];
    if (source) field.value = source.value;
  });

  let width = Math.max(card.offsetWidth, card.scrollWidth);
  let height = card.offsetHeight;
  Object.assign(copy.style, {
    overflow: "visible",
    background: opaqueBackground(getComputedStyle(card).backgroundColor),
    width: `${width}px`,
    height: `${height}px`,
    margin: "0",
    opacity: "1",
    boxShadow: GHOST_SHADOW,
    transition: "transform 140ms, box-shadow 140ms",
  });
  wrapper.appendChild(copy);
  document.body.appendChild(wrapper);

  const rect = card.getBoundingClientRect();
  let grabX = pointerX - rect.left;
  let grabY = pointerY - rect.top;
  let lastX = pointerX;
  let lastY = pointerY;
  const place = () => {
    wrapper.style.transform = `translate(${lastX - grabX}px, ${lastY - grabY}px)`;
  };
  place();

  let frame = requestAnimationFrame(() => {
    copy.style.transform = "scale(1.04)";
    const started = performance.now();
    const grow = () => {
      if (performance.now() - started > 400) return;
      if (card.offsetWidth > width || card.offsetHeight > height) {
        width = Math.max(width, card.offsetWidth);
        height = Math.max(height, card.offsetHeight);
        copy.style.width = `${width}px`;
        copy.style.height = `${height}px`;
        const now = card.getBoundingClientRect();
        grabX = pointerX - now.left;
        grabY = pointerY - now.top;
        place();
      }
      frame = requestAnimationFrame(grow);
    };
    frame = requestAnimationFrame(grow);
  });

  return {
    move(x, y) {
      lastX = x;
      lastY = y;
      place();
    },
    remove() {
      cancelAnimationFrame(frame);
      wrapper.remove();
    },
  };
}

/** Starts a reorder drag, or returns undefined when the source is missing or alone. */
export function beginReorderDrag(options: ReorderDragOptions): ReorderDrag | undefined {
  const selector = options.itemSelector ?? DEFAULT_ITEM_SELECTOR;
  const idAttribute = options.idAttribute ?? DEFAULT_ID_ATTRIBUTE;
  const blockOf = options.blockOf ?? ((item: HTMLElement) => item);
  const flow = options.flow ?? "column";
  const { container, sourceId } = options;
  const sourceSelector = `${selector}[${idAttribute}="${escapeAttributeValue(sourceId)}"]`;

  let sourceItem = container.querySelector<HTMLElement>(sourceSelector);
  if (!sourceItem) return undefined;
  const sourceGroup = options.groupOf?.(sourceItem);
  const scroller = options.scrollContainer ?? null;

  // The blocks taking part, measured where they are without the preview's moves,
  // and the scroll position they were measured at.
  const collect = () => {
    const blocks: Block[] = [];
    for (const item of container.querySelectorAll<HTMLElement>(selector)) {
      const element = blockOf(item);
      const last = blocks[blocks.length - 1];
      if (last && last.element === element) last.items.push(item);
      else blocks.push({ element, items: [item], firstId: item.getAttribute(idAttribute) ?? "", box: { left: 0, top: 0, width: 0, height: 0 } });
    }
    const source = sourceItem;
    const sourceBlock = blocks.find((b) => source !== null && b.items.includes(source));
    if (!sourceBlock) return undefined;
    const taking = options.groupOf
      ? blocks.filter((b) => b === sourceBlock || options.groupOf!(b.items[0]) === sourceGroup)
      : blocks;
    for (const block of taking) block.box = homeBoxOf(block.element, block.items);
    const others = taking.filter((b) => b !== sourceBlock);
    return {
      sourceBlock,
      taking,
      others,
      otherIds: others.map((b) => b.firstId),
      gap: flow === "column" ? medianGap(taking.map((b) => b.box)) : 0,
      top: Math.min(...taking.map((b) => b.box.top)),
      slots: taking.map((b) => b.box),
      scrollStart: scroller?.scrollTop ?? 0,
    };
  };

  let layout = collect();
  if (!layout || layout.taking.length < 2) return undefined;

  const card = options.cardOf?.(sourceItem) ?? layout.sourceBlock.element;
  card.removeAttribute("data-press");
  card.setAttribute("data-drag-source", "true");
  const ghost = createDragGhost(card, options.pointerX, options.pointerY, idAttribute);
  let lastX = options.pointerX;
  let lastY = options.pointerY;

  const offsets = new Map<HTMLElement, string>();
  const moveBlock = (block: Block, transform: string) => {
    if ((offsets.get(block.element) ?? "") === transform) return;
    offsets.set(block.element, transform);
    block.element.style.transition = PREVIEW_TRANSITION;
    block.element.style.transform = transform;
  };

  const update = (x: number, y: number): ReorderTarget | undefined => {
    lastX = x;
    lastY = y;
    ghost.move(x, y);
    if (!layout) return undefined;
    const { others, sourceBlock, top, gap, slots } = layout;
    const index =
      flow === "column"
        ? columnInsertIndex(others.map((b) => b.box), y, (scroller?.scrollTop ?? 0) - layout.scrollStart)
        : rowInsertIndex(others.map((b) => b.box), x, y);
    const order = orderWithSourceAt(others, sourceBlock, index);
    if (flow === "column") {
      columnOffsets(order.map((b) => b.box), top, gap).forEach((dy, i) =>
        moveBlock(order[i], dy === 0 ? "" : `translateY(${dy}px)`),
      );
    } else {
      rowOffsets(order.map((b) => b.box), slots).forEach(({ dx, dy }, i) =>
        moveBlock(order[i], dx === 0 && dy === 0 ? "" : `translate(${dx}px, ${dy}px)`),
      );
    }
    return targetForIndex(layout.otherIds, index);
  };

  return {
    update,
    remeasure() {
      // A source row that the list drew again is found by its id.
      if (sourceItem && !sourceItem.isConnected) sourceItem = container.querySelector<HTMLElement>(sourceSelector) ?? sourceItem;
      const next = collect();
      // Elements gone from the page keep no preview move; a list that lost the
      // source, or all other blocks, previews nothing until they come back.
      const kept = new Set(next?.taking.map((b) => b.element) ?? []);
      for (const element of [...offsets.keys()]) {
        if (kept.has(element)) continue;
        element.style.transform = "";
        offsets.delete(element);
      }
      layout = next && next.taking.length >= 2 ? next : undefined;
      return update(lastX, lastY);
    },
    destroy() {
      for (const element of offsets.keys()) {
        element.style.transition = PREVIEW_TRANSITION;
        element.style.transform = "";
      }
      offsets.clear();
      card.removeAttribute("data-drag-source");
      ghost.remove();
    },
  };
}
