// How many of a preview's parts to render now. A render takes the parts it showed
// before and, after them, new parts of at most NEW_TEXT_PER_RENDER characters (always
// one at least); the rest follow a render at a time, each after the page had its turn.
// So opening or pasting a note of megabytes shows its start at once and the rest
// within seconds while keys and clicks go on being served, where one render of every
// part would hold the page until it ends, and one that the page's other updates keep
// interrupting would start again from the first part each time.

import { useLayoutEffect, useRef, useState } from "react";

export const NEW_TEXT_PER_RENDER = 64 * 1024;

export function usePartReveal(parts: readonly { text: string }[], keys: readonly string[]): number {
  // The keys of the parts that the last committed render showed.
  const shown = useRef<ReadonlySet<string>>(new Set());
  const [, setTurn] = useState(0);
  let budget = NEW_TEXT_PER_RENDER;
  let count = 0;
  for (; count < parts.length; count++) {
    if (shown.current.has(keys[count])) continue;
    if (budget <= 0) break;
    budget -= parts[count].text.length;
  }
  useLayoutEffect(() => {
    shown.current = new Set(keys.slice(0, count));
    if (count >= parts.length) return;
    const timer = window.setTimeout(() => setTurn((turn) => turn + 1), 0);
    return () => window.clearTimeout(timer);
  });
  return count;
}
