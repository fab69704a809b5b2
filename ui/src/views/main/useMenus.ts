// The note and category context menus of the sidebar: one open at a time, closed by
// Escape and by a press outside them (a press on the list while selecting keeps them).

import { useCallback, useEffect } from "react";
import type { CategoryMenuState } from "../../components/main/CategoryMenu";
import type { NoteMenuState } from "../../components/main/NoteMenu";
import { useFadingMenu } from "../../hooks/useFadingMenu";

const SELECTION_KEEPS_MENU = "[data-note-id], [data-todo-card], [data-select-all], [data-note-selection-exit], [data-selection-back]";

export function useMenus(selecting: boolean) {
  const [noteMenu, setNoteMenu, closeNoteMenu] = useFadingMenu<NoteMenuState>();
  const [categoryMenu, setCategoryMenu, closeCategoryMenu] = useFadingMenu<CategoryMenuState>();
  const closeMenus = useCallback(() => {
    closeNoteMenu();
    closeCategoryMenu();
  }, [closeNoteMenu, closeCategoryMenu]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeMenus();
    };
    const onDown = (e: globalThis.MouseEvent) => {
      const target = e.target as Element | null;
      if (target?.closest?.("[data-note-menu], [data-category-menu]")) return;
      if (selecting && target?.closest?.(SELECTION_KEEPS_MENU)) return;
      closeMenus();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onDown);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onDown);
    };
  }, [closeMenus, selecting]);

  const openNoteMenu = useCallback(
    (e: { clientX: number; clientY: number }, noteId: string) => {
      setCategoryMenu(null);
      setNoteMenu({ x: e.clientX, y: e.clientY, noteId, page: "main", closing: false });
    },
    [setCategoryMenu, setNoteMenu],
  );
  const openCategoryMenu = useCallback(
    (e: { clientX: number; clientY: number }, name: string) => {
      setNoteMenu(null);
      setCategoryMenu({ x: e.clientX, y: e.clientY, name, closing: false });
    },
    [setCategoryMenu, setNoteMenu],
  );

  return { noteMenu, setNoteMenu, categoryMenu, closeMenus, openNoteMenu, openCategoryMenu };
}

export type Menus = ReturnType<typeof useMenus>;
