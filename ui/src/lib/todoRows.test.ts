import { describe, expect, test } from "vitest";
import { todo } from "../test/todos";
import {
  buildTodoRows,
  clearCompletedTargets,
  descendantsOf,
  isInTodayGroup,
  movedInOrder,
  orderTodoGroups,
  outermostTodos,
  reorderedSiblings,
  selectionTargets,
  renameInOrder,
  todoCards,
  todoComparator,
  TODAY_GROUP,
  type RowOptions,
} from "./todoRows";

const options = (o: Partial<RowOptions> = {}): RowOptions => ({
  status: "all",
  search: "",
  sort: "created",
  reverse: false,
  collapsed: new Set(),
  groupFilter: null,
  today: "2026-03-06",
  ...o,
});
const rowIds = (rows: ReturnType<typeof buildTodoRows>) => rows.map((r) => `${"  ".repeat(r.depth)}${r.todo.id}`);

describe("sibling order", () => {
  const a = todo("a", { text: "b", createdAt: "2026-01-02", updatedAt: "2026-01-01", manualOrder: 2 });
  const b = todo("b", { text: "a", createdAt: "2026-01-01", updatedAt: "2026-01-03", manualOrder: 1 });
  const pin = todo("p", { pinned: true, createdAt: "2025-01-01", manualOrder: 9 });
  const tieX = todo("x", { createdAt: "2026-01-05", updatedAt: "2025-01-01" });
  const tieY = todo("y", { createdAt: "2026-01-05", updatedAt: "2025-01-01" });
  test.each([
    ["created", false, ["p", "x", "y", "a", "b"]],
    ["created", true, ["p", "b", "a", "y", "x"]],
    ["modified", false, ["p", "b", "a", "x", "y"]],
    ["manual", false, ["p", "x", "y", "b", "a"]],
    ["manual", true, ["p", "x", "y", "b", "a"]],
  ] as const)("%s reversed %s", (sort, reverse, want) => {
    expect([a, b, pin, tieX, tieY].sort(todoComparator(sort, reverse)).map((t) => t.id)).toEqual(want);
  });

  test("name order uses Chinese collation", () => {
    const names = ["张", "阿", "Bob"].map((text) => todo(text, { text }));
    expect(names.sort(todoComparator("name", false)).map((t) => t.text)).toEqual(["阿", "张", "Bob"]);
  });
});

describe("rows", () => {
  const tree = [
    todo("p", { text: "项目", group: "工作", createdAt: "3" }),
    todo("c1", { parentId: "p", text: "写报告", createdAt: "4", done: true }),
    todo("c2", { parentId: "p", text: "开会", createdAt: "5" }),
    todo("orphan", { parentId: "missing", createdAt: "2" }),
    todo("q", { text: "买菜", createdAt: "1", done: true }),
  ];

  test.each([
    ["all, newest first on every level", {}, ["p", "  c2", "  c1", "orphan", "q"]],
    ["active hides done todos", { status: "active" }, ["p", "  c2", "orphan"]],
    ["done keeps the open parent of a done child", { status: "done" }, ["p", "  c1", "q"]],
    ["a search shows a parent for its matching subtask only", { search: " 报告 " }, ["p", "  c1"]],
    ["a group filter hides an unmatched parent, its matching subtask becomes a card", { groupFilter: "", search: "报告" }, ["c1"]],
    ["a group filter shows the whole subtree of a match", { groupFilter: "工作" }, ["p", "  c2", "  c1"]],
    ["folded", { collapsed: new Set(["p"]) }, ["p", "orphan", "q"]],
    ["a search unfolds", { collapsed: new Set(["p"]), search: "开" }, ["p", "  c2"]],
  ])("%s", (_name, o, want) => {
    expect(rowIds(buildTodoRows(tree, options(o as Partial<RowOptions>)))).toEqual(want);
  });

  test("rows count all direct children and form cards", () => {
    const rows = buildTodoRows(tree, options({ status: "active" }));
    expect(rows.find((r) => r.todo.id === "p")).toMatchObject({ doneChildren: 1, children: 2, folded: false });
    expect(todoCards(rows).map((c) => c.map((r) => r.todo.id))).toEqual([["p", "c2"], ["orphan"]]);
  });

  test("a hidden todo's shown descendants take its depth", () => {
    const deep = [todo("a", { createdAt: "1" }), todo("b", { parentId: "a" }), todo("c", { parentId: "b", text: "找我" })];
    expect(rowIds(buildTodoRows(deep, options({ groupFilter: "", search: "找" })))).toEqual(["c"]);
  });

  test("a chain of parents thousands deep is listed to its end, cleared by its first todo and moved whole", () => {
    const depth = 20_000;
    const id = (i: number) => `c${String(i).padStart(5, "0")}`;
    // Stored newest first, as a script that built the chain from its end would leave it.
    const chain = Array.from({ length: depth }, (_, i) => todo(id(i), { parentId: i === 0 ? null : id(i - 1), done: true })).reverse();
    const rows = buildTodoRows(chain, options());
    expect(rows).toHaveLength(depth);
    expect(rows[depth - 1]).toMatchObject({ depth: depth - 1, children: 0 });
    expect(rows.slice(0, 3).map((r) => r.todo.id)).toEqual([id(0), id(1), id(2)]);
    expect(buildTodoRows(chain, options({ search: id(depth - 1) }))).toHaveLength(depth);
    expect(clearCompletedTargets(chain)).toEqual([id(0)]);
    expect(descendantsOf(chain, [id(depth - 2)])).toEqual(new Set([id(depth - 2), id(depth - 1)]));
    expect(descendantsOf(chain, [id(0)]).size).toBe(depth);
  });

  test("todos caught in a loop of parents show as cards, with the subtasks hanging below them", () => {
    const loop = [
      todo("a", { parentId: "b", createdAt: "3" }),
      todo("b", { parentId: "c", createdAt: "2" }),
      todo("c", { parentId: "a", createdAt: "1" }),
      todo("self", { parentId: "self", createdAt: "0" }),
      todo("under", { parentId: "a", createdAt: "4" }),
    ];
    expect(rowIds(buildTodoRows(loop, options()))).toEqual(["a", "  under", "b", "c", "self"]);
    // Deleting one member of a loop takes the loop and what hangs below it (the host follows parentId).
    expect(clearCompletedTargets(loop.map((t) => ({ ...t, done: true })))).toEqual(["self", "a"]);
  });
});

describe("the today group", () => {
  test.each([
    ["dated today", { date: "2026-03-06" }, true],
    ["a range over today", { date: "2026-03-01", endDate: "2026-03-08" }, true],
    ["yesterday, open", { date: "2026-03-05" }, true],
    ["yesterday, dismissed", { date: "2026-03-05", todayDismissed: true }, false],
    ["yesterday, done", { date: "2026-03-05", done: true }, false],
    ["tomorrow", { date: "2026-03-07" }, false],
    ["undated", {}, false],
  ])("%s", (_name, fields, want) => {
    expect(isInTodayGroup(todo("t", fields), "2026-03-06")).toBe(want);
    const rows = buildTodoRows([todo("t", fields)], options({ groupFilter: TODAY_GROUP }));
    expect(rows.length === 1).toBe(want);
  });
});

describe("actions", () => {
  test.each([
    ["a done subtask under a done parent: only the parent", [todo("p", { done: true }), todo("c", { parentId: "p", done: true })], ["p"]],
    ["a done parent with an open subtask is kept", [todo("p", { done: true }), todo("c", { parentId: "p" }), todo("d", { parentId: "p", done: true })], ["d"]],
    ["an open deep descendant keeps every done ancestor", [todo("a", { done: true }), todo("b", { parentId: "a", done: true }), todo("c", { parentId: "b" })], []],
    ["a done subtask of an open parent", [todo("p"), todo("c", { parentId: "p", done: true })], ["c"]],
  ])("clearing completed: %s", (_name, todos, want) => {
    expect(clearCompletedTargets(todos)).toEqual(want);
  });

  test.each([
    ["the clicked todo outside selection", null, "a", ["a"]],
    ["one selected todo is only itself", ["b"], "a", ["a"]],
    ["a selected row of several takes the selection", ["b", "a"], "a", ["b", "a"]],
    ["an unselected row during selection is only itself", ["b", "c"], "a", ["a"]],
  ])("menu targets: %s", (_name, selection, clicked, want) => {
    expect(selectionTargets(selection, clicked)).toEqual(want);
  });

  test.each([
    ["a parent with its subtask deletes the parent only", ["c", "p"], ["p"]],
    ["a grandchild goes with its grandparent", ["g", "a"], ["a"]],
    ["unrelated todos all stay", ["c", "x"], ["c", "x"]],
    ["an id listed twice is deleted once", ["x", "x"], ["x"]],
    ["two todos of a loop of parents delete the first", ["l2", "l1", "x"], ["x", "l2"]],
  ])("deleting a selection: %s", (_name, ids, want) => {
    const list = [
      todo("p"), todo("c", { parentId: "p" }), todo("a"), todo("b", { parentId: "a" }), todo("g", { parentId: "b" }), todo("x"),
      todo("l1", { parentId: "l2" }), todo("l2", { parentId: "l1" }),
    ];
    expect(outermostTodos(list, ids)).toEqual(want);
  });

  test("descendants follow parentId down", () => {
    const todos = [todo("a"), todo("b", { parentId: "a" }), todo("c", { parentId: "b" }), todo("d")];
    expect([...descendantsOf(todos, ["a"])].sort()).toEqual(["a", "b", "c"]);
    expect([...descendantsOf(todos, ["b"])].sort()).toEqual(["b", "c"]);
  });

  test.each([
    ["after", "a", "c", true, ["b", "c", "a"]],
    ["before", "c", "a", false, ["c", "a", "b"]],
    ["a non-sibling target does nothing", "a", "k", false, []],
  ])("reordering siblings: %s", (_name, moved, target, after, want) => {
    const list = [todo("a"), todo("b"), todo("c"), todo("k", { parentId: "a" })];
    expect(reorderedSiblings(list, moved, target, after, todoComparator("manual", false))).toEqual(want);
  });

  // The panel holds the todos in the order they were loaded (newest first); the drop is
  // placed among the siblings in the order the list shows them.
  test.each([
    ["by hand, a list loaded newest first", "manual", "y", "x", false, ["y", "x", "z", "w"]],
    ["by hand, placed after the last", "manual", "x", "w", true, ["z", "y", "w", "x"]],
    ["by name", "name", "w", "x", false, ["w", "x", "z", "y"]],
  ] as const)("reordering siblings in the shown order: %s", (_name, sort, moved, target, after, want) => {
    const loaded = [
      todo("w", { text: "4", manualOrder: 3, createdAt: "2026-01-04T00:00:00Z" }),
      todo("x", { text: "1", manualOrder: 0, createdAt: "2026-01-03T00:00:00Z" }),
      todo("y", { text: "3", manualOrder: 2, createdAt: "2026-01-02T00:00:00Z" }),
      todo("z", { text: "2", manualOrder: 1, createdAt: "2026-01-01T00:00:00Z" }),
    ];
    expect(reorderedSiblings(loaded, moved, target, after, todoComparator(sort, false))).toEqual(want);
  });

  test("group chips: stored order first, then collation; renames and moves keep places", () => {
    expect(orderTodoGroups(["学习", "工作"], ["生活", "", "工作", "阿"], ["工作"])).toEqual(["工作", "阿", "生活", "学习"]);
    expect(renameInOrder(["a", "b"], "a", "c")).toEqual(["c", "b"]);
    expect(renameInOrder(["a", "b"], "a", "")).toEqual(["a", "b"]);
    expect(movedInOrder(["a", "b", "c"], "a", "c", true)).toEqual(["b", "c", "a"]);
  });
});
