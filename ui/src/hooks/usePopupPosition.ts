import { useCallback, useLayoutEffect, useState } from "react";
import { fitPopupPosition, POPUP_MARGIN, type Point } from "../lib/popup";

/**
 * Keeps a popup inside the window. Give it the anchor point (or null while closed)
 * and put the returned ref on the popup element: the result is the anchor itself
 * until the popup is measured, then the fitted point; null without an anchor. It
 * measures again on window resize and whenever the popup's size changes.
 */
export function usePopupPosition<E extends HTMLElement = HTMLDivElement>(anchor: Point | null, margin = POPUP_MARGIN) {
  const [element, setElement] = useState<E | null>(null);
  const [fitted, setFitted] = useState<Point | null>(null);
  const ref = useCallback((el: E | null) => setElement(el), []);
  const x = anchor?.x;
  const y = anchor?.y;

  useLayoutEffect(() => {
    setFitted(null);
    if (x === undefined || y === undefined || !element) return;
    const measure = () => {
      const rect = element.getBoundingClientRect();
      setFitted(
        fitPopupPosition({ x, y }, { width: rect.width, height: rect.height }, { width: window.innerWidth, height: window.innerHeight }, margin),
      );
    };
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(element);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [x, y, element, margin]);

  const position = anchor ? (fitted ?? anchor) : null;
  return { ref, position };
}
