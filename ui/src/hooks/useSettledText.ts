import { useEffect, useState } from "react";

/** Text at or above this length is passed on only once it stops changing. */
export const LARGE_TEXT = 256 * 1024;

/**
 * `text` as it is when short; when long, as it was once it stayed unchanged for
 * `delayMs`, so work over the whole text (counts, previews) stays off each keystroke.
 */
export function useSettledText(text: string, delayMs = 400): string {
  const [settled, setSettled] = useState(text);
  const large = text.length >= LARGE_TEXT;
  useEffect(() => {
    if (!large) return;
    const timer = window.setTimeout(() => setSettled(text), delayMs);
    return () => window.clearTimeout(timer);
  }, [text, large, delayMs]);
  return large ? settled : text;
}
