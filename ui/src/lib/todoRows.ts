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

/**
 * The todos whose chain of parents leads back to themselves (a file edited by hand,
 * or two devices' edits merged): each is walked once, so a long chain costs its length.
 */
function parentLoopMembers(todos: readonly TodoItem[], ids: ReadonlySet<string>): Set<string> {
  const parentOf = new Map<string, string>();
  for (const t of todos) if (t.parentId && ids.has(t.parentId) && !parentOf.has(t.id)) parentOf.set(t.id, t.parentId);
  const walked = new Map<string, "path" | "done">();
  const loops = new Set<string>();
  for (const t of todos) {
    const path: string[] = [];
    let id: string | undefined = t.id;
    while (id !== undefined && !walked.has(id)) {
      walked.set(id, "path");
      path.push(id);
      id = parentOf.get(id);
    }
    if (id !== undefined && walked.get(id) === "path") for (const member of path.slice(path.indexOf(id))) loops.add(member);
    for (const member of path) walked.set(member, "done");
  }
  return loops;
}

/**
 * The tree of each todo: its parent when listed, else top level (orphans become cards).
 * A todo caught in a loop of parents is top level too, so that it shows as a card
 * instead of hiding below a parent that is never reached.
 */
export function todoChildren(todos: readonly TodoItem[]): { tops: TodoItem[]; children: Map<string, TodoItem[]> } {
  const ids = new Set(todos.map((t) => t.id));
  const loops = parentLoopMembers(todos, ids);
  const children = new Map<string, TodoItem[]>();
  const tops: TodoItem[] = [];
  for (const t of todos) {
    if (!t.parentId || !ids.has(t.parentId) || loops.has(t.id)) {
      tops.push(t);
      continue;
    }
    const siblings = children.get(t.parentId);
    if (siblings) siblings.push(t);
    else children.set(t.parentId, [t]);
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
  // Both walks keep their own stack: a chain of parents thousands deep (a file edited by
  // hand or by a script) must not overflow the page's call stack.
  const shown = new Set<string>();
  const visiting = new Set<string>();
  // Children first: with all groups a parent shows for a shown descendant; with a group filter a shown todo shows its subtree.
  type Deciding = { todo: TodoItem; self: boolean; kids: readonly TodoItem[]; next: number; anyChild: boolean };
  const enter = (t: TodoItem, ancestorShown: boolean): Deciding | null => {
    if (visiting.has(t.id)) return null;
    visiting.add(t.id);
    const self = matches(t) || (o.groupFilter !== null && ancestorShown);
    return { todo: t, self, kids: children.get(t.id) ?? [], next: 0, anyChild: false };
  };
  for (const top of tops) {
    const root = enter(top, false);
    const stack = root ? [root] : [];
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      if (frame.next < frame.kids.length) {
        const child = enter(frame.kids[frame.next++], frame.self);
        if (child) stack.push(child);
        continue;
      }
      stack.pop();
      const show = frame.self || (o.groupFilter === null && frame.anyChild);
      if (show) shown.add(frame.todo.id);
      if (stack.length > 0 && (show || frame.anyChild)) stack[stack.length - 1].anyChild = true;
    }
  }

  // A hidden todo emits nothing itself; its shown descendants take its depth.
  const rows: TodoRow[] = [];
  const emitted = new Set<string>();
  const pending: Array<[TodoItem, number]> = [];
  for (const top of tops) {
    pending.push([top, 0]);
    while (pending.length > 0) {
      const [t, depth] = pending.pop()!;
      if (emitted.has(t.id)) continue;
      emitted.add(t.id);
      const kids = children.get(t.id) ?? [];
      let kidsDepth = depth;
      if (shown.has(t.id)) {
        const folded = kids.length > 0 && needle === "" && o.collapsed.has(t.id);
        rows.push({ todo: t, depth, doneChildren: kids.filter((c) => c.done).length, children: kids.length, folded });
        if (folded) continue;
        kidsDepth = depth + 1;
      }
      for (let i = kids.length - 1; i >= 0; i--) pending.push([kids[i], kidsDepth]);
    }
  }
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

/** Every listed todo below the given ones, found through parentId (the given ones included). */
export function descendantsOf(todos: readonly TodoItem[], ids: Iterable<string>): Set<string> {
  const kids = new Map<string, string[]>();
  for (const t of todos) {
    if (!t.parentId) continue;
    const list = kids.get(t.parentId);
    if (list) list.push(t.id);
    else kids.set(t.parentId, [t.id]);
  }
  const out = new Set(ids);
  const queue = [...out];
  while (queue.length > 0) {
    for (const kid of kids.get(queue.pop()!) ?? []) {
      if (out.has(kid)) continue;
      out.add(kid);
      queue.push(kid);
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
  const unique = [...new Set(ids)];
  const chosen = unique.filter((id) => !underWanted(id));
  // The members of a loop of parents each have an ancestor among the ids; one of them,
  // the first given, takes the loop (and what hangs below it) with it.
  const gone = descendantsOf(todos, chosen);
  for (const id of unique) {
    if (gone.has(id)) continue;
    chosen.push(id);
    for (const below of descendantsOf(todos, [id])) gone.add(below);
  }
  return chosen;
}

/**
 * The todos that clearing completed deletes: the tops of the subtrees that are done
 * through and through. The host deletes a todo's descendants with it, so a done todo
 * that still has an open subtask below it is skipped (the open subtask stays where it is).
 */
export function clearCompletedTargets(todos: readonly TodoItem[]): string[] {
  const { children } = todoChildren(todos);
  // Whether a todo and everything below it is done, children first, on a stack of its own.
  const allDone = new Map<string, boolean>();
  const doneThrough = (root: TodoItem): boolean => {
    const known = allDone.get(root.id);
    if (known !== undefined) return known;
    const onPath = new Set([root.id]);
    const stack = [{ todo: root, next: 0, ok: root.done }];
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      const kids = children.get(frame.todo.id) ?? [];
      if (frame.next < kids.length) {
        const kid = kids[frame.next++];
        const kidDone = allDone.get(kid.id) ?? (onPath.has(kid.id) ? kid.done : undefined);
        if (kidDone !== undefined) frame.ok &&= kidDone;
        else {
          onPath.add(kid.id);
          stack.push({ todo: kid, next: 0, ok: kid.done });
        }
        continue;
      }
      stack.pop();
      onPath.delete(frame.todo.id);
      allDone.set(frame.todo.id, frame.ok);
      if (stack.length > 0) stack[stack.length - 1].ok &&= frame.ok;
    }
    return allDone.get(root.id)!;
  };
  return outermostTodos(todos, todos.filter(doneThrough).map((t) => t.id));
}

/** The sibling ids, in the order `compare` shows them, after moving one todo before or after a sibling (the reorder request). */
export function reorderedSiblings(
  rows: readonly TodoItem[],
  movedId: string,
  targetId: string,
  after: boolean,
  compare: (a: TodoItem, b: TodoItem) => number,
): string[] {
  const moved = rows.find((t) => t.id === movedId);
  if (!moved || movedId === targetId) return [];
  const siblings = rows
    .filter((t) => (t.parentId ?? null) === (moved.parentId ?? null) && t.id !== movedId)
    .sort(compare)
    .map((t) => t.id);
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
