import { afterEach, describe, expect, test } from "vitest";
import {
  beginReorderDrag,
  columnInsertIndex,
  columnOffsets,
  medianGap,
  opaqueBackground,
  orderWithSourceAt,
  rowInsertIndex,
  rowOffsets,
  targetForIndex,
  type Box,
} from "./reorder";

const col = (top: number, height = 40): Box => ({ left: 0, top, width: 200, height });
const row = (left: number, width = 60): Box => ({ left, top: 0, width, height: 30 });

describe("medianGap", () => {
  test.each([
    { name: "no boxes", boxes: [], want: 0 },
    { name: "touching boxes", boxes: [col(0), col(40), col(80)], want: 0 },
    { name: "odd count of gaps", boxes: [col(0), col(48), col(100), col(150)], want: 10 },
    { name: "even count takes the upper middle", boxes: [col(0), col(44), col(90), col(140), col(200)], want: 10 },
    { name: "overlaps are ignored", boxes: [col(0), col(30), col(80)], want: 10 },
  ])("$name", ({ boxes, want }) => {
    expect(medianGap(boxes)).toBe(want);
  });
});

describe("columnInsertIndex", () => {
  const others = [col(0), col(50), col(100)]; // middles 20, 70, 120
  test.each([
    { pointerY: -10, scrolled: 0, want: 0 },
    { pointerY: 20, scrolled: 0, want: 0 },
    { pointerY: 21, scrolled: 0, want: 1 },
    { pointerY: 100, scrolled: 0, want: 2 },
    { pointerY: 500, scrolled: 0, want: 3 },
    { pointerY: 21, scrolled: 60, want: 2 },
    { pointerY: 100, scrolled: -40, want: 1 },
  ])("pointer $pointerY scrolled $scrolled -> $want", ({ pointerY, scrolled, want }) => {
    expect(columnInsertIndex(others, pointerY, scrolled)).toBe(want);
  });
});

describe("rowInsertIndex", () => {
  const others = [row(0), row(70), row(140)]; // centres 30, 100, 170
  test.each([
    { x: 10, want: 0 },
    { x: 31, want: 1 },
    { x: 99, want: 1 },
    { x: 101, want: 2 },
    { x: 400, want: 3 },
  ])("x $x -> $want", ({ x, want }) => {
    expect(rowInsertIndex(others, x, 15)).toBe(want);
  });
  test("no other blocks", () => expect(rowInsertIndex([], 5, 5)).toBe(0));
});

describe("targetForIndex", () => {
  test.each([
    { index: 0, want: { id: "a", after: false } },
    { index: 2, want: { id: "c", after: false } },
    { index: 3, want: { id: "c", after: true } },
    { index: 9, want: { id: "c", after: true } },
  ])("index $index", ({ index, want }) => {
    expect(targetForIndex(["a", "b", "c"], index)).toEqual(want);
  });
  test("no others", () => expect(targetForIndex([], 0)).toBeUndefined());
});

describe("preview layout", () => {
  test("column offsets lay the new order out from the first top with the gap", () => {
    // blocks a (0..40), b (50..110), c (120..160); drag c to index 0.
    const a = col(0), b = col(50, 60), c = col(120);
    const order = orderWithSourceAt([a, b], c, 0);
    expect(order).toEqual([c, a, b]);
    expect(columnOffsets(order, 0, 10)).toEqual([-120, 50, 50]);
  });
  test("row offsets centre each block on the slot of its new place", () => {
    const a = row(0), b = row(70, 100), c = row(180);
    const order = orderWithSourceAt([b, c], a, 2);
    expect(rowOffsets(order, [a, b, c])).toEqual([
      { dx: -90, dy: 0 },
      { dx: -90, dy: 0 },
      { dx: 180, dy: 0 },
    ]);
  });
});

describe("opaqueBackground", () => {
  test.each([
    { computed: "rgb(10, 20, 30)", want: "rgb(10, 20, 30)" },
    { computed: "rgba(10, 20, 30, 1)", want: "rgb(10, 20, 30)" },
    { computed: "rgba(10, 20, 30, 0.456)", want: "color-mix(in srgb, rgb(10, 20, 30) 45.6%, var(--color-card))" },
    { computed: "rgba(0, 0, 0, 0)", want: "var(--color-card)" },
    { computed: "transparent", want: "var(--color-card)" },
    { computed: "", want: "var(--color-card)" },
  ])("$computed", ({ computed, want }) => {
    expect(opaqueBackground(computed)).toBe(want);
  });
});

describe("beginReorderDrag on the page", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  // jsdom lays nothing out: give each element a fixed rectangle.
  function list(ids: string[], groups?: string[]) {
    const container = document.createElement("div");
    ids.forEach((id, i) => {
      const el = document.createElement("div");
      el.setAttribute("data-drag-id", id);
      if (groups) el.dataset.group = groups[i];
      el.getBoundingClientRect = () => ({ left: 0, top: i * 50, right: 200, bottom: i * 50 + 40, width: 200, height: 40, x: 0, y: i * 50, toJSON() {} }) as DOMRect;
      container.appendChild(el);
    });
    document.body.appendChild(container);
    return container;
  }

  test("a single block starts no drag", () => {
    expect(beginReorderDrag({ container: list(["a"]), sourceId: "a", pointerX: 5, pointerY: 5 })).toBeUndefined();
  });

  test("only one block of the source's group starts no drag", () => {
    const container = list(["a", "b"], ["x", "y"]);
    const drag = beginReorderDrag({
      container,
      sourceId: "a",
      pointerX: 5,
      pointerY: 5,
      groupOf: (el) => el.dataset.group,
    });
    expect(drag).toBeUndefined();
  });

  test("a missing source starts no drag", () => {
    expect(beginReorderDrag({ container: list(["a", "b"]), sourceId: "zz", pointerX: 5, pointerY: 5 })).toBeUndefined();
  });

  // Category names come from folder names, which may hold any of these.
  test.each([['we"ird\\id'], ["行\n二"], ["tab\there"], ["cr\rlf"], ["del\u007fx"], ["\u0001"], ["a]b'c"]])("the id %j is found", (id) => {
    const drag = beginReorderDrag({ container: list(["b", id, "c"]), sourceId: id, pointerX: 5, pointerY: 60 });
    expect(drag).toBeDefined();
    expect(drag!.update(5, 500)).toEqual({ id: "c", after: true });
    drag!.destroy();
  });

  test("dragging below the last block targets it with after, and destroy restores the page", () => {
    const container = list(["a", "b", "c"]);
    const drag = beginReorderDrag({ container, sourceId: "a", pointerX: 10, pointerY: 10 })!;
    expect(document.querySelector("[data-drag-ghost]")).not.toBeNull();
    expect(container.querySelector('[data-drag-id="a"]')!.getAttribute("data-drag-source")).toBe("true");
    expect(drag.update(10, 500)).toEqual({ id: "c", after: true });
    const moved = [...container.children].map((el) => (el as HTMLElement).style.transform);
    expect(moved).toEqual(["translateY(100px)", "translateY(-50px)", "translateY(-50px)"]);
    expect(drag.update(10, 30)).toEqual({ id: "b", after: false });
    drag.destroy();
    expect(document.querySelector("[data-drag-ghost]")).toBeNull();
    expect([...container.children].every((el) => (el as HTMLElement).style.transform === "")).toBe(true);
    expect(container.querySelector("[data-drag-source]")).toBeNull();
  });

  test("rows drawn in and out during a drag are measured again, where they would be without the preview", () => {
    const container = list(["a", "b", "c"]);
    const drag = beginReorderDrag({ container, sourceId: "a", pointerX: 10, pointerY: 10 })!;
    expect(drag.update(10, 500)).toEqual({ id: "c", after: true });
    // The list draws two more rows below and drops "b"; "c" stays moved by the preview.
    const c = container.querySelector<HTMLElement>('[data-drag-id="c"]')!;
    container.querySelector('[data-drag-id="b"]')!.remove();
    for (const [id, top] of [["d", 150], ["e", 200]] as const) {
      const el = document.createElement("div");
      el.setAttribute("data-drag-id", id);
      el.getBoundingClientRect = () => ({ left: 0, top, right: 200, bottom: top + 40, width: 200, height: 40, x: 0, y: top, toJSON() {} }) as DOMRect;
      container.appendChild(el);
    }
    const realStyle = window.getComputedStyle;
    const moved = (el: Element) => el === c ? ({ transform: "matrix(1, 0, 0, 1, 0, -50)" } as CSSStyleDeclaration) : realStyle(el);
    window.getComputedStyle = moved as typeof window.getComputedStyle;
    try {
      // "c" is drawn 50 px up by the preview: its own place (middle 120) counts, not where it is drawn.
      c.getBoundingClientRect = () => ({ left: 0, top: 50, right: 200, bottom: 90, width: 200, height: 40, x: 0, y: 50, toJSON() {} }) as DOMRect;
      expect(drag.remeasure()).toEqual({ id: "e", after: true });
      expect(drag.update(10, 110)).toEqual({ id: "c", after: false });
      expect(drag.update(10, 130)).toEqual({ id: "d", after: false });
      // "b" is gone: "c" is laid out first, at the top of the list.
      expect(c.style.transform).toBe("translateY(-100px)");
    } finally {
      window.getComputedStyle = realStyle;
    }
    drag.destroy();
    expect([...container.children].every((el) => (el as HTMLElement).style.transform === "")).toBe(true);
  });

  test("a card of three rows moves as one block", () => {
    const container = document.createElement("div");
    const card = document.createElement("div");
    ["t1", "s1", "s2", "s3"].forEach((id, i) => {
      const el = document.createElement("div");
      el.setAttribute("data-drag-id", id);
      el.getBoundingClientRect = () => ({ left: 0, top: i * 30, right: 200, bottom: i * 30 + 30, width: 200, height: 30, x: 0, y: 0, toJSON() {} }) as DOMRect;
      card.appendChild(el);
    });
    const other = document.createElement("div");
    other.setAttribute("data-drag-id", "t2");
    other.getBoundingClientRect = () => ({ left: 0, top: 130, right: 200, bottom: 170, width: 200, height: 40, x: 0, y: 0, toJSON() {} }) as DOMRect;
    container.append(card, other);
    document.body.appendChild(container);
    const drag = beginReorderDrag({
      container,
      sourceId: "s2",
      pointerX: 5,
      pointerY: 70,
      blockOf: (el) => (el.parentElement === card ? card : el),
    })!;
    expect(drag.update(5, 400)).toEqual({ id: "t2", after: true });
    expect(card.style.transform).toBe("translateY(50px)");
    expect(other.style.transform).toBe("translateY(-130px)");
    drag.destroy();
  });
});
