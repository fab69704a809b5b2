// The sidebar's view state that the note menu and the editor share with the list:
// sort preferences, previews, folded parents and categories, the category order,
// the list search and the multi-selection.

import { useCallback, useState } from "react";
import {
  readNoteSortMode,
  readNoteSortReversed,
  writeNoteSortMode,
  writeNoteSortReversed,
  type NoteSortMode,
} from "../lib/noteSort";
import { readString, readStringList, STORAGE_KEYS, writeString, writeStringList } from "../lib/storage";

export interface NoteListUi {
  sortMode: NoteSortMode;
  sortReversed: boolean;
  setSortMode(mode: NoteSortMode): void;
  setSortReversed(reversed: boolean): void;
  previewsVisible: boolean;
  togglePreviews(): void;
  collapsedParents: ReadonlySet<string>;
  toggleParent(id: string): void;
  expandParent(id: string): void;
  collapsedCategories: ReadonlySet<string>;
  toggleCategory(name: string): void;
  collapseCategories(names: readonly string[]): void;
  /** A renamed category starts expanded under its new name. */
  forgetCollapsedCategory(name: string): void;
  categoryOrder: readonly string[];
  reloadCategoryOrder(): void;
  setCategoryOrder(order: readonly string[]): void;
  query: string;
  setQuery(query: string): void;
  searchOpen: boolean;
  setSearchOpen(open: boolean): void;
  searchPosition: number;
  setSearchPosition(position: number): void;
  selection: readonly string[] | null;
  setSelection(selection: readonly string[] | null): void;
  /** A child note that animates open once. */
  animateChildId: string | null;
  setAnimateChildId(id: string | null): void;
}

/** `collapsed`: the categories folded at the first render (the start's categories). */
export function useNoteListUi(collapsed: readonly string[] = []): NoteListUi {
  const [sortMode, setSortModeState] = useState<NoteSortMode>(readNoteSortMode);
  const [sortReversed, setSortReversedState] = useState(readNoteSortReversed);
  const [previewsVisible, setPreviewsVisible] = useState(() => readString(STORAGE_KEYS.notePreviewVisible) === "1");
  const [collapsedParents, setCollapsedParents] = useState<ReadonlySet<string>>(
    () => new Set(readStringList(STORAGE_KEYS.noteCollapsed)),
  );
  const [collapsedCategories, setCollapsedCategories] = useState<ReadonlySet<string>>(() => new Set(collapsed));
  const [categoryOrder, setCategoryOrderState] = useState<readonly string[]>(() =>
    readStringList(STORAGE_KEYS.categoryOrder),
  );
  const [query, setQuery] = useState("");
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchPosition, setSearchPosition] = useState(0);
  const [selection, setSelection] = useState<readonly string[] | null>(null);
  const [animateChildId, setAnimateChildId] = useState<string | null>(null);

  const setSortMode = useCallback((mode: NoteSortMode) => {
    writeNoteSortMode(mode);
    setSortModeState(mode);
  }, []);
  const setSortReversed = useCallback((reversed: boolean) => {
    writeNoteSortReversed(reversed);
    setSortReversedState(reversed);
  }, []);
  const togglePreviews = useCallback(() => {
    setPreviewsVisible((on) => {
      writeString(STORAGE_KEYS.notePreviewVisible, on ? "0" : "1");
      return !on;
    });
  }, []);
  const storeParents = (next: Set<string>) => {
    writeStringList(STORAGE_KEYS.noteCollapsed, [...next]);
    return next;
  };
  const toggleParent = useCallback((id: string) => {
    setCollapsedParents((set) => {
      const next = new Set(set);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return storeParents(next);
    });
  }, []);
  const expandParent = useCallback((id: string) => {
    setCollapsedParents((set) => {
      if (!set.has(id)) return set;
      const next = new Set(set);
      next.delete(id);
      return storeParents(next);
    });
  }, []);
  const toggleCategory = useCallback((name: string) => {
    setCollapsedCategories((set) => {
      const next = new Set(set);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });
  }, []);
  const collapseCategories = useCallback((names: readonly string[]) => {
    setCollapsedCategories((set) => (names.every((n) => set.has(n)) ? set : new Set([...set, ...names])));
  }, []);
  const forgetCollapsedCategory = useCallback((name: string) => {
    setCollapsedCategories((set) => {
      if (!set.has(name)) return set;
      const next = new Set(set);
      next.delete(name);
      return next;
    });
  }, []);
  const reloadCategoryOrder = useCallback(() => setCategoryOrderState(readStringList(STORAGE_KEYS.categoryOrder)), []);
  const setCategoryOrder = useCallback((order: readonly string[]) => setCategoryOrderState([...order]), []);

  return {
    sortMode,
    sortReversed,
    setSortMode,
    setSortReversed,
    previewsVisible,
    togglePreviews,
    collapsedParents,
    toggleParent,
    expandParent,
    collapsedCategories,
    toggleCategory,
    collapseCategories,
    forgetCollapsedCategory,
    categoryOrder,
    reloadCategoryOrder,
    setCategoryOrder,
    query,
    setQuery,
    searchOpen,
    setSearchOpen,
    searchPosition,
    setSearchPosition,
    selection,
    setSelection,
    animateChildId,
    setAnimateChildId,
  };
}
