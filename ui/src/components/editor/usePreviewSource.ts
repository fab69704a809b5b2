// The text the Markdown preview shows: while the user types in the source, the
// preview follows 250 ms after the last change, so a long note's preview is not
// rebuilt inside every keystroke; any other change (another note opened, a format
// action, a sync) shows at once.

import { startTransition, useEffect, useState, type RefObject } from "react";

export const PREVIEW_TYPING_DELAY_MS = 250;

export function usePreviewSource(value: string, source: RefObject<HTMLTextAreaElement | null>): string {
  const [shown, setShown] = useState(value);
  const typing = typeof document !== "undefined" && source.current !== null && document.activeElement === source.current;
  useEffect(() => {
    if (!typing) {
      setShown(value);
      return;
    }
    // A transition: the preview's parts render between keystrokes, never holding one up.
    const timer = setTimeout(() => startTransition(() => setShown(value)), PREVIEW_TYPING_DELAY_MS);
    return () => clearTimeout(timer);
  }, [value, typing]);
  return typing ? shown : value;
}
