import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from "react";

/** How long a closing menu stays on screen while it fades out. */
export const MENU_FADE_MS = 150;

/**
 * The open state of a menu that fades out on close: `close` marks an open menu as
 * closing (once; a menu already closing keeps its timer) and the state goes back
 * to null MENU_FADE_MS later. Setting the state directly shows or drops a menu at
 * once. Main thread (React render) only.
 */
export function useFadingMenu<T extends { closing: boolean }>(): [T | null, Dispatch<SetStateAction<T | null>>, () => void] {
  const [menu, setMenu] = useState<T | null>(null);
  const close = useCallback(() => {
    setMenu((m) => (m && !m.closing ? { ...m, closing: true } : m));
  }, []);
  useEffect(() => {
    if (!menu?.closing) return;
    const timer = setTimeout(() => setMenu(null), MENU_FADE_MS);
    return () => clearTimeout(timer);
  }, [menu?.closing]);
  return [menu, setMenu, close];
}
