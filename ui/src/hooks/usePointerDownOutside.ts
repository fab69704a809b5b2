import { useEffect, useRef } from "react";

/**
 * While `active`, a pointer press anywhere in the document whose target `isInside`
 * rejects calls `onOutside`. The press is seen in the capture phase, before any
 * handler of the page can stop it. The latest callbacks are used; only `active`
 * adds or removes the listener. Main thread (React render) only.
 */
export function usePointerDownOutside(active: boolean, isInside: (target: Node) => boolean, onOutside: () => void): void {
  const callbacks = useRef({ isInside, onOutside });
  callbacks.current = { isInside, onOutside };
  useEffect(() => {
    if (!active) return;
    const down = (event: PointerEvent) => {
      if (callbacks.current.isInside(event.target as Node)) return;
      callbacks.current.onOutside();
    };
    document.addEventListener("pointerdown", down, true);
    return () => document.removeEventListener("pointerdown", down, true);
  }, [active]);
}
