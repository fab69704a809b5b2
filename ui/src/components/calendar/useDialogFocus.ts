// The focus of a calendar dialog: it takes the focus when it opens, Escape closes it,
// and the focus goes back where it was when it goes.

import { useEffect, useRef } from "react";
import { isComposingKey } from "../../lib/input";

/** Takes the focus into a dialog, closes it on Escape, and gives the focus back when it goes. */
export function useDialogFocus(onClose: () => void) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.focus();
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || isComposingKey(e)) return;
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("keydown", key);
      if (before?.isConnected) before.focus();
    };
  }, []);
  return box;
}
