import { useEffect, useRef, type KeyboardEvent } from "react";

const ITEM = '[role="menuitem"]:not([disabled]), [role="menuitemradio"]:not([disabled])';

/**
 * The keyboard of a menu: while `onClose` is given, the menu takes the focus on its
 * first entry, the arrows (and Home / End) move between its entries, Escape closes it,
 * and the focus goes back where it was once the menu is gone (unless something the menu
 * opened, such as a dialog, has taken it meanwhile).
 */
export function useMenuKeyboard<T extends HTMLElement>(onClose: (() => void) | undefined, key?: string) {
  const ref = useRef<T | null>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const active = onClose !== undefined;
  useEffect(() => {
    if (!active) return;
    const before = document.activeElement as HTMLElement | null;
    const menu = ref.current;
    return () => {
      // Only a focus the menu still held (or lost with it) goes back: a dialog that one of
      // its entries opened keeps the focus it took meanwhile.
      const now = document.activeElement;
      const menuHadIt = now === null || now === document.body || (menu?.contains(now) ?? false);
      if (menuHadIt && before?.isConnected) before.focus();
    };
  }, [active]);
  // A menu that turns into another (a submenu in its place) focuses its first entry again.
  useEffect(() => {
    if (active) ref.current?.querySelector<HTMLElement>(ITEM)?.focus();
  }, [active, key]);
  const onKeyDown = (e: KeyboardEvent) => {
    if (!close.current) return;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close.current();
      return;
    }
    const items = Array.from(ref.current?.querySelectorAll<HTMLElement>(ITEM) ?? []);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next =
      e.key === "ArrowDown" || e.key === "ArrowRight"
        ? (at + 1) % items.length
        : e.key === "ArrowUp" || e.key === "ArrowLeft"
          ? (at - 1 + items.length) % items.length
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? items.length - 1
              : -1;
    if (next < 0) return;
    e.preventDefault();
    items[next].focus();
  };
  return { ref, onKeyDown };
}
