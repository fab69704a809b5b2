// The stored todo order as the settings panel's chips show and change it; it follows
// changes made by the todo panel of this window and by other windows.

import { useCallback, useEffect, useState } from "react";
import { TODO_SORT_CHANGED_EVENT } from "../lib/domEvents";
import { readTodoSort, writeTodoSort } from "../lib/todoPrefs";
import type { TodoSort } from "../lib/todoRows";

export function useStoredTodoSort() {
  const [sort, setSort] = useState(readTodoSort);
  useEffect(() => {
    const reread = () => setSort(readTodoSort());
    window.addEventListener(TODO_SORT_CHANGED_EVENT, reread);
    window.addEventListener("storage", reread);
    return () => {
      window.removeEventListener(TODO_SORT_CHANGED_EVENT, reread);
      window.removeEventListener("storage", reread);
    };
  }, []);
  const setMode = useCallback((mode: TodoSort) => writeTodoSort(mode, readTodoSort().reverse), []);
  const setReversed = useCallback((reverse: boolean) => writeTodoSort(readTodoSort().sort, reverse), []);
  return { mode: sort.sort, reversed: sort.reverse, setMode, setReversed };
}
