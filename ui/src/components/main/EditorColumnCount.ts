// The character count of the editor column's meta line. A short text is counted as it
// changes. Counting a long one (LARGE_TEXT or more) scans the whole text, hundreds of
// milliseconds for a big note, so it waits until the user stops: once neither a new
// text nor a key or an input in the editor came for COUNT_QUIET_MS, it is counted a
// slice at a time, one slice per idle moment of the page, so a key is served between
// two slices. A key or a text before the count ends drops it and puts a new one off
// again, so typing that goes on (a big note reports its text after each pause) is never
// held up by a count; meanwhile the line shows the last count made: the note's own as
// it was before it grew big (a paste), else the count stored with the note (`known`),
// never a count of another note.

import { useDeferredValue, useEffect, useMemo, useState, type RefObject } from "react";
import { LARGE_TEXT } from "../../hooks/useSettledText";
import { noteCharCount, startNoteCount, type SlicedCount } from "../../lib/charCount";

export const COUNT_QUIET_MS = 400;

/** Runs `work` when the page is idle (soon, where the engine cannot tell); the answer cancels it. */
function whenIdle(work: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(work, { timeout: 1000 });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(work, 0);
  return () => window.clearTimeout(timer);
}

export function useNoteCharCount(
  display: string,
  markdown: boolean,
  area: RefObject<HTMLElement | null>,
  note: string | null = null,
  known?: number,
): number {
  const deferred = useDeferredValue(display);
  const large = display.length >= LARGE_TEXT;
  const small = useMemo(() => (large ? 0 : noteCharCount(deferred, markdown)), [deferred, markdown, large]);
  // The last count made of the note open, null before one.
  const [last, setLast] = useState<number | null>(null);
  const [countedNote, setCountedNote] = useState(note);
  if (countedNote !== note) {
    setCountedNote(note);
    setLast(null);
  }
  useEffect(() => {
    if (!large) setLast(small);
  }, [large, small]);

  useEffect(() => {
    if (!large) return;
    let timer: number | null = null;
    let idle: (() => void) | null = null;
    const stop = () => {
      if (timer !== null) window.clearTimeout(timer);
      idle?.();
      timer = null;
      idle = null;
    };
    const plan = () => {
      stop();
      timer = window.setTimeout(() => {
        timer = null;
        countSlices(startNoteCount(display, markdown));
      }, COUNT_QUIET_MS);
    };
    const countSlices = (count: SlicedCount) => {
      idle = whenIdle(() => {
        idle = null;
        if (count.step()) setLast(count.total);
        else countSlices(count);
      });
    };
    const element = area.current;
    const events = ["keydown", "input"] as const;
    for (const name of events) element?.addEventListener(name, plan, true);
    plan();
    return () => {
      stop();
      for (const name of events) element?.removeEventListener(name, plan, true);
    };
  }, [display, markdown, large, area]);

  return large ? (last ?? known ?? 0) : small;
}
