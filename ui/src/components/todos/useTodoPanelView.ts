// The todo panel's view settings, kept in local storage: the status and group
// filters, the folded todos and the sort, followed when another window changes
// them, and the group names in their order.

import { useCallback, useEffect, useMemo, useState } from "react";
import type { TodoItem } from "../../api/todos";
import { TODO_GROUP_ORDER_CHANGED_EVENT, TODO_SORT_CHANGED_EVENT } from "../../lib/domEvents";
import { STORAGE_KEYS } from "../../lib/storage";
import {
  readCollapsed,
  readGroupFilter,
  readStatusFilter,
  readTodoGroupOrder,
  readTodoGroups,
  readTodoSort,
  writeCollapsed,
  writeGroupFilter,
  writeStatusFilter,
  writeTodoSort,
} from "../../lib/todoPrefs";
import { orderTodoGroups, type GroupFilter, type StatusFilter } from "../../lib/todoRows";

/** A counter that changes whenever the stored groups may have; `bump` is stable. */
export function useGroupsVersion() {
  const [version, setVersion] = useState(0);
  const bump = useCallback(() => setVersion((v) => v + 1), []);
  return [version, bump] as const;
}

export function useTodoPanelView(todos: readonly TodoItem[], groupsVersion: number, bumpGroups: () => void) {
  const [status, setStatusState] = useState<StatusFilter>(readStatusFilter);
  const [groupFilter, setGroupFilterState] = useState<GroupFilter>(readGroupFilter);
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [{ sort, reverse }, setSortState] = useState(readTodoSort);

  useEffect(() => {
    const onSort = () => setSortState(readTodoSort());
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === STORAGE_KEYS.todoGroupOrder || e.key === STORAGE_KEYS.todoGroups) bumpGroups();
      if (e.key === null || e.key === STORAGE_KEYS.todoSort || e.key === STORAGE_KEYS.todoSortAsc) onSort();
    };
    window.addEventListener(TODO_SORT_CHANGED_EVENT, onSort);
    window.addEventListener(TODO_GROUP_ORDER_CHANGED_EVENT, bumpGroups);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener(TODO_SORT_CHANGED_EVENT, onSort);
      window.removeEventListener(TODO_GROUP_ORDER_CHANGED_EVENT, bumpGroups);
      window.removeEventListener("storage", onStorage);
    };
  }, [bumpGroups]);

  const groups = useMemo(
    () => orderTodoGroups(readTodoGroups(), todos.map((td) => td.group ?? ""), readTodoGroupOrder()),
    // groupsVersion changes when the stored groups do, which the memo reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [todos, groupsVersion],
  );

  const setStatus = (s: StatusFilter) => {
    setStatusState(s);
    writeStatusFilter(s);
  };
  const setGroupFilter = (g: GroupFilter) => {
    setGroupFilterState(g);
    writeGroupFilter(g);
  };
  const toggleCollapsed = (id: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      writeCollapsed(next);
      return next;
    });
  /** A drag reorders by hand: the sort becomes manual, its direction kept. */
  const sortByHand = () => {
    if (sort === "manual") return;
    writeTodoSort("manual", reverse);
    setSortState({ sort: "manual", reverse });
  };
  return { status, setStatus, groupFilter, setGroupFilter, collapsed, toggleCollapsed, sort, reverse, sortByHand, groups };
}
