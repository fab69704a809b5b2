// The sidebar's category and order changes: a note dropped into a category or between
// notes (the list turns to manual order), categories reordered, created, renamed and
// deleted, each followed by a fresh list.

import { useCallback, useState, type RefObject } from "react";
import { categoriesCreate, categoriesDelete, categoriesRename, notesMoveCategory, notesReorder } from "../../api/commands";
import { markCategoryRemoved, renameInCategoryOrder, unmarkCategoryRemoved, writeCategoryOrder } from "../../api/categories";
import type { DropTarget } from "../../components/main/NoteList";
import { formatError } from "../../lib/errors";
import { dropOrder, type NoteGroup } from "../../lib/noteTree";
import type { NoteMetadata } from "../../lib/noteTypes";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";
import type { NoteListUi } from "../../hooks/useNoteListUi";

// The notes a category change just moved, shown in their new category at once: a save
// of the open note takes its category from the list, and one made before the list is
// read again would otherwise put the note back (making a renamed or deleted category's
// folder again).
function recategorize(session: NoteSession, moved: (note: NoteMetadata) => boolean, category: string) {
  session.patchNotes((notes) => notes.map((n) => (moved(n) ? { ...n, category } : n)));
}

export function useCategoryActions(session: NoteSession, ui: NoteListUi, groupsRef: RefObject<readonly NoteGroup[]>, closeMenus: () => void) {
  const [renaming, setRenaming] = useState<string | null>(null);

  const commitDrop = useCallback(
    async (id: string, target: DropTarget) => {
      closeMenus();
      const note = session.listEntry(id);
      if (!note) return;
      const rows = groupsRef.current.find((g) => g.category === target.category)?.entries.map((e) => e.note.id) ?? [];
      const ids = dropOrder(rows, id, target.anchor, target.after);
      try {
        if ((note.category || "") !== target.category) {
          await notesMoveCategory(id, target.category);
          recategorize(session, (n) => n.id === id, target.category);
        }
        await notesReorder(ids);
        await session.reload();
        if (ui.sortMode !== "manual") ui.setSortMode("manual");
      } catch (error) {
        showToast(formatError(error), "error");
      }
    },
    [session, closeMenus, ui, groupsRef],
  );

  const reorderCategories = useCallback(
    (dragged: string, target: { id: string; after: boolean }) => {
      const names = groupsRef.current.filter((g) => g.category !== "").map((g) => g.category);
      if (!names.includes(dragged) || !names.includes(target.id)) return;
      const without = names.filter((n) => n !== dragged);
      const at = without.indexOf(target.id) + (target.after ? 1 : 0);
      without.splice(at, 0, dragged);
      void writeCategoryOrder(without);
      ui.setCategoryOrder(without);
    },
    [ui, groupsRef],
  );

  const createCategory = useCallback(
    async (name: string) => {
      try {
        await categoriesCreate(name);
        await unmarkCategoryRemoved(name).catch(() => undefined);
        ui.reloadCategoryOrder();
        await session.reload().catch(() => undefined);
        return true;
      } catch (error) {
        showToast(formatError(error), "error");
        return false;
      }
    },
    [session, ui],
  );

  const renameCategory = useCallback(
    async (oldName: string, newName: string) => {
      const name = newName.trim();
      if (!name || name === oldName) {
        setRenaming(null);
        return true;
      }
      try {
        await categoriesRename(oldName, name);
        recategorize(session, (n) => (n.category || "") === oldName, name);
        await renameInCategoryOrder(oldName, name).catch(() => undefined);
        ui.reloadCategoryOrder();
        ui.forgetCollapsedCategory(name);
        await session.reload();
        setRenaming(null);
        return true;
      } catch (error) {
        showToast(formatError(error), "error");
        return false;
      }
    },
    [session, ui],
  );

  const deleteCategory = useCallback(
    async (name: string) => {
      closeMenus();
      try {
        await categoriesDelete(name);
        recategorize(session, (n) => (n.category || "") === name, "");
        await markCategoryRemoved(name).catch(() => undefined);
        ui.reloadCategoryOrder();
        await session.reload();
      } catch (error) {
        showToast(formatError(error), "error");
      }
    },
    [session, closeMenus, ui],
  );

  return { renaming, setRenaming, commitDrop, reorderCategories, createCategory, renameCategory, deleteCategory };
}
