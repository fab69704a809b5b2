// The blocks of a big note that lie off screen are left out of the browser's work on
// each keystroke. That work (the text the browser keeps for input methods, laid out
// and read from the start of the surface) otherwise runs over the whole note: about a
// hundred milliseconds per key in 5 MB. The surface's blocks then get
// `content-visibility: auto` (editor.css), which leaves the ones off screen out of it,
// and out of layout and paint; selected, focused and found text is rendered as ever.
//
// A skipped block takes the size it last had on screen, so every block is rendered
// once first ("measure"), and two frames later skipping starts ("skip"). Many blocks
// coming in at once (a load, a paste, an undo) are measured again the same way. The
// first and last two blocks are never skipped (editor.css): the engine finds the
// note's start and end (Ctrl+Home, Ctrl+End) only in rendered blocks. The
// state lives in the surface's own attribute, which its markup (`innerHTML`) never
// holds.

import { useCallback, useEffect, useRef, type RefObject } from "react";

export const OFFSCREEN_ATTRIBUTE = "data-offscreen-blocks";
export type OffscreenState = "measure" | "skip";

/** Blocks added at once that are measured again before they may be skipped. */
const MEASURE_AGAIN_ADDED = 2;

export interface OffscreenBlocks {
  /** Whether the surface holds a big note now; blocks are skipped only then. */
  setBig(big: boolean): void;
}

const afterTwoFrames = (fn: () => void): (() => void) => {
  let id = requestAnimationFrame(() => {
    id = requestAnimationFrame(fn);
  });
  return () => cancelAnimationFrame(id);
};

export function useOffscreenBlocks(surfaceRef: RefObject<HTMLElement | null>): OffscreenBlocks {
  const big = useRef(false);
  const cancelPending = useRef<(() => void) | null>(null);

  const stop = useCallback(() => {
    cancelPending.current?.();
    cancelPending.current = null;
  }, []);

  const measure = useCallback(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    stop();
    surface.setAttribute(OFFSCREEN_ATTRIBUTE, "measure");
    cancelPending.current = afterTwoFrames(() => {
      cancelPending.current = null;
      if (big.current) surface.setAttribute(OFFSCREEN_ATTRIBUTE, "skip");
    });
  }, [stop, surfaceRef]);

  const setBig = useCallback(
    (next: boolean) => {
      if (next === big.current) return;
      big.current = next;
      if (next) {
        measure();
        return;
      }
      stop();
      surfaceRef.current?.removeAttribute(OFFSCREEN_ATTRIBUTE);
    },
    [measure, stop, surfaceRef],
  );

  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface || typeof MutationObserver === "undefined") return;
    const observer = new MutationObserver((records) => {
      if (!big.current) return;
      let added = 0;
      for (const record of records) record.addedNodes.forEach((node) => (added += node.nodeType === Node.ELEMENT_NODE ? 1 : 0));
      if (added >= MEASURE_AGAIN_ADDED) measure();
    });
    observer.observe(surface, { childList: true });
    return () => {
      observer.disconnect();
      stop();
    };
  }, [measure, stop, surfaceRef]);

  return { setBig };
}
