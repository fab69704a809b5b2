// The blocks of a big note that lie off screen are left out of the browser's work on
// each keystroke. That work (the text the browser keeps for input methods, laid out
// and read from the start of the surface) otherwise runs over the whole note: about a
// hundred milliseconds per key in 5 MB. The surface's blocks then get
// `content-visibility: auto` (editor.css), which leaves the ones off screen out of it,
// and out of layout and paint; selected, focused and found text is rendered as ever.
//
// A skipped block takes the size it last had on screen, so each block is rendered
// once before it may be skipped: all of them when a note becomes big ("measure"; two
// frames later skipping starts, "skip"), and blocks that come in later (a load, a
// paste, an undo) through a rule of this editor's own style sheet that keeps their
// range of children rendered for two frames (rendering all blocks again would take
// seconds in 5 MB). The first and last two blocks
// are never skipped (editor.css): the engine finds the note's start and end
// (Ctrl+Home, Ctrl+End) only in rendered blocks. The state lives in the surface's own
// attributes and a style element in the document's head, which the note's markup
// (`innerHTML`) never holds.
//
// Each skipped block costs both engines work on every frame, in a time that grows with
// the square of their number (WebKitGTK: about 30 ms more per key and per scrolled frame
// at a thousand blocks, seconds at ten thousand; Chromium: a quarter of a second per
// frame at ten thousand, and seconds to start skipping them). So a note of more than
// MAX_SKIPPED_BLOCKS blocks (thousands of short paragraphs) skips none: the engine then
// does its plain work for the whole note, which grows only with its length.

import { useCallback, useEffect, useRef, type RefObject } from "react";

export const OFFSCREEN_ATTRIBUTE = "data-offscreen-blocks";
/** Names the surface in the rule that keeps its new blocks rendered. */
export const OFFSCREEN_KEY_ATTRIBUTE = "data-offscreen-key";
export type OffscreenState = "measure" | "skip";
/** The most top-level blocks a surface skips; one with more skips none. */
export const MAX_SKIPPED_BLOCKS = 1000;

const BLOCKS = "p, div, ul, ol, blockquote, pre, table, h1, h2, h3, h4, h5, h6";

export interface OffscreenBlocks {
  /** Whether the surface holds a big note now; blocks are skipped only then (and up to MAX_SKIPPED_BLOCKS of them). */
  setBig(big: boolean): void;
}

const afterTwoFrames = (fn: () => void): (() => void) => {
  let id = requestAnimationFrame(() => {
    id = requestAnimationFrame(fn);
  });
  return () => cancelAnimationFrame(id);
};

let nextKey = 1;

/** The 1-based range of `surface`'s element children that `added` spans (those still in it). */
function childRange(surface: Element, added: Set<Node>): [number, number] | null {
  let first = 0;
  let last = 0;
  let index = 0;
  for (let child = surface.firstElementChild; child; child = child.nextElementSibling) {
    index += 1;
    if (!added.has(child)) continue;
    if (first === 0) first = index;
    last = index;
  }
  return first === 0 ? null : [first, last];
}

/** The style element of one editor's rule, made when first needed. */
function ruleSheet(): { write(text: string): void; remove(): void } {
  let element: HTMLStyleElement | null = null;
  return {
    write(text) {
      if (!element) {
        if (text === "") return;
        element = document.createElement("style");
        document.head.appendChild(element);
      }
      element.textContent = text;
    },
    remove() {
      element?.remove();
      element = null;
    },
  };
}

export function useOffscreenBlocks(surfaceRef: RefObject<HTMLElement | null>): OffscreenBlocks {
  const big = useRef(false);
  // Whether the surface's blocks are measured or skipped now: big, and not too many blocks.
  const skipping = useRef(false);
  const key = useRef("");
  if (key.current === "") key.current = String(nextKey++);
  const sheet = useRef<ReturnType<typeof ruleSheet> | null>(null);
  sheet.current ??= ruleSheet();
  const cancelMeasure = useRef<(() => void) | null>(null);
  const cancelKeep = useRef<(() => void) | null>(null);
  const kept = useRef<[number, number] | null>(null);

  const stopMeasure = useCallback(() => {
    cancelMeasure.current?.();
    cancelMeasure.current = null;
  }, []);

  const stopKeeping = useCallback(() => {
    cancelKeep.current?.();
    cancelKeep.current = null;
    kept.current = null;
    sheet.current?.write("");
  }, []);

  const measureAll = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    stopMeasure();
    stopKeeping();
    surface.setAttribute(OFFSCREEN_KEY_ATTRIBUTE, key.current);
    surface.setAttribute(OFFSCREEN_ATTRIBUTE, "measure");
    cancelMeasure.current = afterTwoFrames(() => {
      cancelMeasure.current = null;
      if (skipping.current) surface.setAttribute(OFFSCREEN_ATTRIBUTE, "skip");
    });
  }, [stopKeeping, stopMeasure, surfaceRef]);

  // Keeps the children first..last rendered for the next two frames.
  const keepRendered = useCallback(
    (first: number, last: number) => {
      const range: [number, number] = kept.current ? [Math.min(kept.current[0], first), Math.max(kept.current[1], last)] : [first, last];
      kept.current = range;
      sheet.current?.write(
        `.zindle-rich-surface[${OFFSCREEN_ATTRIBUTE}="skip"][${OFFSCREEN_KEY_ATTRIBUTE}="${key.current}"]` +
          ` > :is(${BLOCKS}):nth-child(n + ${range[0]}):nth-child(-n + ${range[1]}) { content-visibility: visible; }`,
      );
      cancelKeep.current?.();
      cancelKeep.current = afterTwoFrames(stopKeeping);
    },
    [stopKeeping],
  );

  // Starts or stops skipping as the note's size and its number of blocks now ask.
  const update = useCallback(() => {
    const surface = surfaceRef.current;
    const next = big.current && surface !== null && surface.childElementCount <= MAX_SKIPPED_BLOCKS;
    if (next === skipping.current) return;
    skipping.current = next;
    if (next) {
      measureAll();
      return;
    }
    stopMeasure();
    stopKeeping();
    surface?.removeAttribute(OFFSCREEN_ATTRIBUTE);
  }, [measureAll, stopKeeping, stopMeasure, surfaceRef]);

  const setBig = useCallback(
    (next: boolean) => {
      big.current = next;
      update();
    },
    [update],
  );

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface || typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver((records) => {
      if (!skipping.current) return;
      // Blocks put in past the most that are skipped (a big paste): stopped before the
      // engine renders them.
      if (surface.childElementCount > MAX_SKIPPED_BLOCKS) {
        update();
        return;
      }
      if (surface.getAttribute(OFFSCREEN_ATTRIBUTE) !== "skip") return;
      const added = new Set<Node>();
      for (const record of records) record.addedNodes.forEach((node) => node.nodeType === Node.ELEMENT_NODE && added.add(node));
      // One new block holding the caret (Enter) is rendered as the caret's block anyway.
      const caret = document.getSelection()?.anchorNode ?? null;
      if (added.size === 1 && caret && [...added][0].contains(caret)) return;
      const range = added.size > 0 ? childRange(surface, added) : null;
      if (range) keepRendered(range[0], range[1]);
    });
    observer.observe(surface, { childList: true });
    const rules = sheet.current;
    return () => {
      observer.disconnect();
      stopMeasure();
      stopKeeping();
      rules?.remove();
    };
  }, [keepRendered, stopKeeping, stopMeasure, surfaceRef, update]);

  return { setBig };
}
