// The todo list's logic: sibling order, the rows of the tree under the status,
// group and search filters, the today group, and which todos an action reaches
// (clearing completed, moving to a group, reordering siblings).

import type { TodoItem } from "./todoDates";
import { todoEndDate, todoStartDate } from "./todoDates";
import { compareNames } from "./nameCollation";

export type TodoSort = "created" | "modified" | "name" | "manual";
export type StatusFilter = "active" | "done" | "all";
/** null: all; "": ungrouped; TODAY_GROUP: the today group; else a group name. */
export type GroupFilter = string | null;
export const TODAY_GROUP = "__today__";

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Sibling order: pinned first; manual by order then creation; else by key, ties by id, reversible. */
export function todoComparator(sort: TodoSort, reverse: boolean) {
  return (a: TodoItem, b: TodoItem): number => {
    if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
    if (sort === "manual") return a.manualOrder - b.manualOrder || byText(a.createdAt, b.createdAt);
    let key: number;
    if (sort === "name") key = compareNames(a.text, b.text);
    else if (sort === "modified") key = byText(b.updatedAt, a.updatedAt);
    else key = byText(b.createdAt, a.createdAt);
    const result = key || byText(a.id, b.id);
    return reverse ? -result : result;
  };
}

export function isOverdueForToday(todo: TodoItem, today: string): boolean {
  const end = todoEndDate(todo);
  return end !== null && end < today && !todo.done && !todo.todayDismissed;
}

export function isInTodayGroup(todo: TodoItem, today: string): boolean {
  const start = todoStartDate(todo);
  if (start === null) return false;
  if (start <= today && today <= todoEndDate(todo)!) return true;
  return isOverdueForToday(todo, today);
}

export interface TodoRow {
  todo: TodoItem;
  depth: number;
  doneChildren: number;
  children: number;
  folded: boolean;
}

export interface RowOptions {
  status: StatusFilter;
  search: string;
  sort: TodoSort;
  reverse: boolean;
  collapsed: ReadonlySet<string>;
  groupFilter: GroupFilter;
  today: string;
}

/** The tree of each todo: its parent when listed, else top level (orphans become cards). */
export function todoChildren(todos: readonly TodoItem[]): { tops: TodoItem[]; children: Map<string, TodoItem[]> } {
  const ids = new Set(todos.map((t) => t.id));
  const children = new Map<string, TodoItem[]>();
  const tops: TodoItem[] = [];
  for (const t of todos) {
    if (t.parentId && t.parentId !== t.id && ids.has(t.parentId)) children.set(t.parentId, [...(children.get(t.parentId) ?? []), t]);
    else tops.push(t);
  }
  return { tops, children };
}

export function buildTodoRows(todos: readonly TodoItem[], o: RowOptions): TodoRow[] {
  const { tops, children } = todoChildren(todos);
  const compare = todoComparator(o.sort, o.reverse);
  tops.sort(compare);
  for (const list of children.values()) list.sort(compare);
  const needle = o.search.trim().toLowerCase();
  const matches = (t: TodoItem) => {
    if (o.groupFilter === TODAY_GROUP) {
      if (!isInTodayGroup(t, o.today)) return false;
    } else if (o.groupFilter !== null && (t.group ?? "") !== o.groupFilter) return false;
    if (needle !== "" && !t.text.toLowerCase().includes(needle)) return false;
    return o.status === "all" || (o.status === "done") === t.done;
  };
  const shown = new Set<string>();
  const visiting = new Set<string>();
  // Children first: with all groups a parent shows for a shown descendant; with a group filter a shown todo shows its subtree.
  const decide = (t: TodoItem, ancestorShown: boolean): boolean => {
    if (visiting.has(t.id)) return false;
    visiting.add(t.id);
    const self = matches(t) || (o.groupFilter !== null && ancestorShown);
    let anyChild = false;
    for (const c of children.get(t.id) ?? []) anyChild = decide(c, self) || anyChild;
    const show = self || (o.groupFilter === null && anyChild);
    if (show) shown.add(t.id);
    return show || anyChild;
  };
  for (const t of tops) decide(t, false);

  const rows: TodoRow[] = [];
  const emitted = new Set<string>();
  const emit = (t: TodoItem, depth: number) => {
    if (emitted.has(t.id)) return;
    emitted.add(t.id);
    const kids = children.get(t.id) ?? [];
    if (!shown.has(t.id)) {
      for (const c of kids) emit(c, depth);
      return;
    }
    const folded = kids.length > 0 && needle === "" && o.collapsed.has(t.id);
    rows.push({ todo: t, depth, doneChildren: kids.filter((c) => c.done).length, children: kids.length, folded });
    if (!folded) for (const c of kids) emit(c, depth + 1);
  };
  for (const t of tops) emit(t, 0);
  return rows;
}

/** Cards: a depth-0 row (and the first row) starts one; deeper rows join it. */
export function todoCards(rows: readonly TodoRow[]): TodoRow[][] {
  const cards: TodoRow[][] = [];
  for (const row of rows) {
    if (row.depth === 0 || cards.length === 0) cards.push([row]);
    else cards[cards.length - 1].push(row);
  }
  return cards;
}

/** Every listed todo below the given ones, found through parentId until nothing new turns up. */
export function descendantsOf(todos: readonly TodoItem[], ids: Iterable<string>): Set<string> {
  const out = new Set(ids);
  for (let grew = true; grew; ) {
    grew = false;
    for (const t of todos) {
      if (t.parentId && out.has(t.parentId) && !out.has(t.id)) {
        out.add(t.id);
        grew = true;
      }
    }
  }
  return out;
}

/**
 * The todos an action on the selection reaches: the selection (in the order of the
 * list) when the clicked todo is one of more than one selected, else the clicked one.
 */
export function selectionTargets(selection: readonly string[] | null, clickedId: string): string[] {
  return selection && selection.length > 1 && selection.includes(clickedId) ? [...selection] : [clickedId];
}

/**
 * The ids to delete so that every given todo goes: those without an ancestor among
 * the ids (the host deletes a todo's descendants with it, so a deletion of one of
 * them afterwards would find it gone).
 */
export function outermostTodos(todos: readonly TodoItem[], ids: readonly string[]): string[] {
  const wanted = new Set(ids);
  const parentOf = new Map(todos.map((t) => [t.id, t.parentId ?? null]));
  const underWanted = (id: string) => {
    const seen = new Set<string>([id]);
    for (let p = parentOf.get(id) ?? null; p !== null && !seen.has(p); p = parentOf.get(p) ?? null) {
      if (wanted.has(p)) return true;
      seen.add(p);
    }
    return false;
  };
  return ids.filter((id, i) => ids.indexOf(id) === i && !underWanted(id));
}

/**
 * The todos that clearing completed deletes: the tops of the subtrees that are done
 * through and through. The host deletes a todo's descendants with it, so a done todo
 * that still has an open subtask below it is skipped (the open subtask stays where it is).
 */
export function clearCompletedTargets(todos: readonly TodoItem[]): string[] {
  const { children } = todoChildren(todos);
  const byId = new Map(todos.map((t) => [t.id, t]));
  const allDone = new Map<string, boolean>();
  const check = (t: TodoItem, seen: Set<string>): boolean => {
    const known = allDone.get(t.id);
    if (known !== undefined) return known;
    if (seen.has(t.id)) return t.done;
    seen.add(t.id);
    let ok = t.done;
    for (const c of children.get(t.id) ?? []) ok = check(c, seen) && ok;
    allDone.set(t.id, ok);
    return ok;
  };
  return todos
    .filter((t) => check(t, new Set()))
    .filter((t) => {
      const parent = t.parentId ? byId.get(t.parentId) : undefined;
      return !parent || parent.id === t.id || !check(parent, new Set());
    })
    .map((t) => t.id);
}

/** The sibling ids after moving one todo before or after a sibling (the reorder request). */
export function reorderedSiblings(rows: readonly TodoItem[], movedId: string, targetId: string, after: boolean): string[] {
  const moved = rows.find((t) => t.id === movedId);
  if (!moved || movedId === targetId) return [];
  const siblings = rows.filter((t) => (t.parentId ?? null) === (moved.parentId ?? null) && t.id !== movedId).map((t) => t.id);
  const at = siblings.indexOf(targetId);
  if (at < 0) return [];
  siblings.splice(after ? at + 1 : at, 0, movedId);
  return siblings;
}

/** Chip order: the stored names and the used groups; stored order first, the rest by collation. */
export function orderTodoGroups(names: readonly string[], usedGroups: readonly string[], order: readonly string[]): string[] {
  const all = [...new Set([...names, ...usedGroups].filter((n) => n !== ""))];
  return all.sort((a, b) => {
    const pa = order.indexOf(a);
    const pb = order.indexOf(b);
    if (pa >= 0 && pb >= 0) return pa - pb;
    if (pa >= 0) return -1;
    if (pb >= 0) return 1;
    return compareNames(a, b);
  });
}

export const appendToOrder = (order: readonly string[], name: string) => (order.includes(name) ? [...order] : [...order, name]);
export const removeFromOrder = (order: readonly string[], name: string) => order.filter((n) => n !== name);
export const renameInOrder = (order: readonly string[], oldName: string, newName: string) =>
  oldName === "" || newName === "" || oldName === newName ? [...order] : order.map((n) => (n === oldName ? newName : n));

/** Order after dropping a chip before or after another chip. */
export function movedInOrder(order: readonly string[], name: string, target: string, after: boolean): string[] {
  const rest = order.filter((n) => n !== name);
  const at = rest.indexOf(target);
  if (at < 0) return [...order];
  rest.splice(after ? at + 1 : at, 0, name);
  return rest;
}

/** MM-DD HH:MM:SS of a local time. */
export function shortTime(date: Date, seconds = true): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const base = `${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
  return seconds ? `${base}:${two(date.getSeconds())}` : base;
}

/** Search counter text: position/count, or "0" when nothing is shown. */
export const searchCounter = (position: number, count: number) => (count === 0 ? "0" : `${(position % count) + 1}/${count}`);
