// The todo list: filters, groups, search, the quick-create card, the tree of
// cards with their menus, drag reordering, multi-selection (kept by the host) and
// clearing completed todos; in a narrow window its compact layout (menus as sheets,
// fold buttons, a click edits). It reads and writes todos only through api/todos.ts.

import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type MouseEvent, type PointerEvent, type ReactNode, type SetStateAction } from "react";
import { useTranslation } from "react-i18next";
import { removeTodoGroup, renameTodoGroup } from "../../api/todoGroups";
import { pullUiPrefs, pushUiPrefs } from "../../api/prefsMirror";
import { reorderTodos, updateTodo, type TodoItem, type UpdateTodoRequest } from "../../api/todos";
import { useDragReorder } from "../../hooks/useDragReorder";
import { useFadingMenu } from "../../hooks/useFadingMenu";
import { useLongPress } from "../../hooks/useLongPress";
import { useNarrowLayout } from "../../hooks/useNarrowLayout";
import { useTodoList } from "../../hooks/useTodoList";
import { useToday } from "../../hooks/useToday";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";
import { CLOSE_CARD_MENUS_EVENT } from "../../lib/domEvents";
import { todayDateKey } from "../../lib/todoDates";
import { writeTodoGroupOrder } from "../../lib/todoPrefs";
import {
  buildTodoRows,
  clearCompletedTargets,
  isOverdueForToday,
  movedInOrder,
  reorderedSiblings,
  selectionTargets,
  todoCards,
  todoComparator,
  TODAY_GROUP,
} from "../../lib/todoRows";
import { formatTodoError } from "../../lib/todoErrors";
import { showToast } from "../../lib/toast";
import { SelectionBar } from "../SelectionBar";
import { StepSearchField } from "../StepSearchField";
import { QuickCreateCard } from "./QuickCreateCard";
import { TodoFilterBar } from "./TodoFilterBar";
import { TodoGroupChips } from "./TodoGroupChips";
import { TodoMenu, type TodoMenuState } from "./TodoMenu";
import { TodoPanelHeader } from "./TodoPanelHeader";
import { TodoReminderDialogs, type ReminderTarget } from "./TodoReminderDialogs";
import { TodoRow } from "./TodoRow";
import { useQuickCreate } from "./useQuickCreate";
import { useTodoActions } from "./useTodoActions";
import { useTodoDone } from "./useTodoDone";
import { useGroupsVersion, useTodoPanelView } from "./useTodoPanelView";

const fail = (error: unknown) => showToast(formatTodoError(error), "error");

/**
 * Takes a drop's sibling order at once and sends it; once it is stored the sort turns
 * manual. Not stored, the siblings take back their places, so the list shows the order it had.
 */
function storeSiblingOrder(ids: string[], todos: readonly TodoItem[], setTodos: Dispatch<SetStateAction<TodoItem[]>>, stored: () => void) {
  const place = new Map(ids.map((id, i) => [id, i]));
  const before = new Map(todos.filter((x) => place.has(x.id)).map((x) => [x.id, x.manualOrder]));
  setTodos((list) => list.map((x) => (place.has(x.id) ? { ...x, manualOrder: place.get(x.id)! } : x)));
  reorderTodos(ids).then(stored, (error: unknown) => {
    setTodos((list) => list.map((x) => (before.has(x.id) && x.manualOrder === place.get(x.id) ? { ...x, manualOrder: before.get(x.id)! } : x)));
    fail(error);
  });
}

/** A failed first read is told once; a failed reload after a change keeps the list quietly. */
function useFirstLoadToast(loaded: boolean, error: unknown) {
  const told = useRef(false);
  useEffect(() => {
    if (!loaded || told.current) return;
    told.current = true;
    if (error !== null) fail(error);
  }, [loaded, error]);
}

/** The multi-selection the host keeps for the panel (the main window). */
export interface TodoSelection {
  /** The selected ids, or null outside selection mode. */
  ids: readonly string[] | null;
  onStart(id: string): void;
  onToggle(id: string): void;
  onSelect(ids: readonly string[]): void;
  onEnd(): void;
}

export interface TodoPanelProps {
  inTile?: boolean;
  hideFilter?: boolean;
  scrollToId?: string | null;
  onScrolled?(): void;
  /** The tile's own buttons, at the end of the header. */
  headerEnd?: ReactNode;
  selection?: TodoSelection;
}

export function TodoPanel({ inTile = false, hideFilter = false, scrollToId = null, onScrolled, headerEnd, selection }: TodoPanelProps) {
  const { t } = useTranslation();
  const compact = useNarrowLayout();
  const selected = selection?.ids ?? null;
  const [groupsVersion, bumpGroups] = useGroupsVersion();
  const { todos, loaded, error, setTodos } = useTodoList(
    useCallback(() => {
      void pullUiPrefs().then(bumpGroups);
    }, [bumpGroups]),
  );
  const todosRef = useRef(todos);
  todosRef.current = todos;
  useFirstLoadToast(loaded, error);
  const today = useToday();
  const view = useTodoPanelView(todos, groupsVersion, bumpGroups);
  const { status, groupFilter, groups } = view;
  const [searchOpen, setSearchOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [searchPos, setSearchPos] = useState(0);
  const [menu, setMenu, closeMenu] = useFadingMenu<TodoMenuState>();
  const [reminder, setReminder] = useState<ReminderTarget | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const newButtonRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    window.addEventListener(CLOSE_CARD_MENUS_EVENT, closeMenu);
    window.addEventListener("blur", closeMenu);
    return () => {
      window.removeEventListener(CLOSE_CARD_MENUS_EVENT, closeMenu);
      window.removeEventListener("blur", closeMenu);
    };
  }, [closeMenu]);

  const rows = useMemo(
    () => buildTodoRows(todos, { status, search, sort: view.sort, reverse: view.reverse, collapsed: view.collapsed, groupFilter, today }),
    [todos, status, search, view.sort, view.reverse, view.collapsed, groupFilter, today],
  );
  const cards = useMemo(() => todoCards(rows), [rows]);
  const doneCount = todos.filter((td) => td.done).length;
  const visibleIds = useMemo(() => rows.map((r) => r.todo.id), [rows]);
  const allVisibleSelected = selected !== null && visibleIds.length > 0 && visibleIds.every((id) => selected.includes(id));

  const replace = (updated: TodoItem) => setTodos((list) => list.map((x) => (x.id === updated.id ? updated : x)));
  const update = async (id: string, request: UpdateTodoRequest, quiet = false) => {
    try {
      replace(await updateTodo(id, request));
    } catch (error) {
      if (!quiet) fail(error);
    }
  };
  const saveText = async (todo: TodoItem, text: string) => {
    try {
      replace(await updateTodo(todo.id, { text }));
    } catch (error) {
      fail(error);
      throw error;
    }
  };
  const { striking, toggleDone } = useTodoDone(todosRef, update, replace, fail);
  const quick = useQuickCreate({ setTodos, replace, update, fail, onEditOpened: () => listRef.current?.scrollTo?.({ top: 0 }) });
  const actions = useTodoActions({ todosRef, update, endSelection: selection?.onEnd, bumpGroups, fail });

  // Scroll to a todo the host asks for (a note just turned into a todo).
  useEffect(() => {
    if (!scrollToId) return;
    const el = listRef.current?.querySelector(`[data-todo-id="${CSS.escape(scrollToId)}"]`);
    if (!el) return;
    el.scrollIntoView?.({ block: "center" });
    onScrolled?.();
  }, [scrollToId, rows, onScrolled]);

  const toggleFold = (todo: TodoItem) => {
    if (todos.some((x) => x.parentId === todo.id)) view.toggleCollapsed(todo.id);
  };

  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const longPress = useLongPress((id) => selectionRef.current?.onStart(id));
  const drag = useDragReorder({
    container: () => listRef.current,
    // A drag cancels a pending long press, and leaves the selection that press just began.
    onDragStart: () => {
      if (longPress.interrupt()) selectionRef.current?.onEnd();
    },
    scrollContainer: () => listRef.current,
    // A row starts a drag once the pointer went 4 px up or down.
    startsDrag: (_dx, dy) => Math.abs(dy) >= 4,
    itemSelector: "[data-drag-id]",
    idAttribute: "data-drag-id",
    groupOf: (item) => item.getAttribute("data-todo-parent"),
    blockOf: (item) => (item.getAttribute("data-todo-depth") === "0" ? (item.closest<HTMLElement>("[data-todo-card]") ?? item) : item),
    onCommit: (id, target) => {
      // Among the siblings in the order the list shows them, not the order they were loaded in.
      const ids = reorderedSiblings(todosRef.current, id, target.id, target.after, todoComparator(view.sort, view.reverse));
      if (ids.length === 0) return;
      storeSiblingOrder(ids, todosRef.current, setTodos, view.sortByHand);
    },
  });
  const press = (todo: TodoItem, e: PointerEvent) => {
    if ((e.target as HTMLElement).closest("button, input, textarea, a")) return;
    drag.start(e, todo.id);
    if (selection && selection.ids === null && !inTile) longPress.start(e, todo.id);
  };
  const rowClick = (todo: TodoItem) => {
    if (drag.consumeClick() || longPress.consumeClick()) return;
    if (selection && selection.ids !== null) selection.onToggle(todo.id);
    else if (compact && !todo.done) quick.openEdit(todo);
    else toggleFold(todo);
  };
  usePointerDownOutside(
    quick.creating !== null && reminder === null,
    (target) => !!cardRef.current?.contains(target) || !!newButtonRef.current?.contains(target),
    quick.closeCard,
  );

  const position = cards.length === 0 ? 0 : searchPos % cards.length;
  const stepSearch = (by: number) => {
    if (cards.length === 0) return;
    const next = (position + by + cards.length) % cards.length;
    setSearchPos(next);
    const id = cards[next][0].todo.id;
    listRef.current?.querySelector(`[data-todo-id="${CSS.escape(id)}"]`)?.scrollIntoView?.({ block: "center" });
  };
  // The rows' handlers, one set for the panel's life that calls the latest closures:
  // a row then redraws only when what it shows changes, not on every key typed in the
  // quick-create card or the search field.
  const rowActions = {
    toggleDone,
    saveText,
    openMenu: (todo: TodoItem, e: MouseEvent) => setMenu({ todo, x: e.clientX, y: e.clientY, closing: false, groups: false }),
    rowClick,
    toggleFold,
    press,
    addToToday: (todo: TodoItem) => void update(todo.id, { date: todayDateKey(), endDate: "", todayDismissed: false }),
    dismissToday: (todo: TodoItem) => void update(todo.id, { todayDismissed: true }),
  };
  const rowActionsRef = useRef(rowActions);
  rowActionsRef.current = rowActions;
  const rowHandlers = useMemo(() => {
    const a = () => rowActionsRef.current;
    return {
      onToggleDone: (todo: TodoItem) => a().toggleDone(todo),
      onSaveText: (todo: TodoItem, text: string) => a().saveText(todo, text),
      onMenu: (todo: TodoItem, e: MouseEvent) => a().openMenu(todo, e),
      onRowClick: (todo: TodoItem) => a().rowClick(todo),
      onFold: (todo: TodoItem) => a().toggleFold(todo),
      onPress: (todo: TodoItem, e: PointerEvent) => a().press(todo, e),
      onAddToToday: (todo: TodoItem) => a().addToToday(todo),
      onDismissToday: (todo: TodoItem) => a().dismissToday(todo),
    };
  }, []);
  const setGroupFilter = view.setGroupFilter;
  const menuTodo = menu?.todo;

  return (
    <div data-todo-panel="" className="relative flex h-full min-h-0 flex-col bg-list-bg">
      <TodoPanelHeader
        inTile={inTile}
        headerEnd={headerEnd}
        newButtonRef={newButtonRef}
        onToggleSearch={() => setSearchOpen((o) => !o)}
        onNew={() => quick.openCard(null)}
        onGroupAdded={bumpGroups}
        fail={fail}
      />
      {searchOpen && !inTile && (
        <div className="mx-3 mt-1.5">
          <StepSearchField
            dataAttr="data-todo-search"
            value={search}
            placeholder={t("todo.searchPlaceholder", { defaultValue: "搜索待办" })}
            position={position}
            count={search.trim() === "" ? 0 : cards.length}
            onChange={setSearch}
            onStep={stepSearch}
            onClose={() => setSearchOpen(false)}
          />
        </div>
      )}
      <TodoGroupChips
        groups={groups}
        filter={groupFilter}
        onFilter={setGroupFilter}
        onRename={(oldName, newName) =>
          void renameTodoGroup(oldName, newName, todosRef.current).then((result) => {
            if (result === "exists") showToast(t("todo.group.exists", { defaultValue: "已有同名分组" }), "warning");
            if (result === "renamed" && groupFilter === oldName) setGroupFilter(newName.trim());
            bumpGroups();
          })
        }
        onRemove={(name) => {
          if (groupFilter === name) setGroupFilter(null);
          void removeTodoGroup(name, todosRef.current).then(bumpGroups);
        }}
        onReorder={(name, target, after) => {
          writeTodoGroupOrder(movedInOrder(groups, name, target, after));
          void pushUiPrefs();
        }}
      />
      {!hideFilter && !compact && (
        <TodoFilterBar status={status} doneCount={doneCount} onStatus={view.setStatus} onClearCompleted={() => actions.deleteEach(clearCompletedTargets(todosRef.current))} />
      )}
      {selection && selected !== null && (
        <SelectionBar
          count={selected.length}
          allSelected={allVisibleSelected}
          onToggleAll={() => selection.onSelect(allVisibleSelected ? [] : visibleIds)}
          onExit={selection.onEnd}
          barAttribute="data-todo-selection-bar"
          exitAttribute="data-todo-selection-exit"
          className="absolute inset-x-3 bottom-3 z-10 h-9 rounded-xl border border-bamboo/30 shadow-lg"
        />
      )}
      <div ref={listRef} data-todo-list="" className={`min-h-0 flex-1 overflow-y-auto px-2 ${selected !== null ? "pb-14" : "pb-3"}`}>
        {quick.creating && (
          <QuickCreateCard
            cardRef={cardRef}
            text={quick.text}
            reminder={quick.reminder}
            onText={quick.setText}
            onSubmit={(close) => void quick.submit(close)}
            onReminder={() => setReminder({ kind: "create" })}
            onEscape={() => {
              quick.closeCard();
              newButtonRef.current?.focus();
            }}
          />
        )}
        {loaded && rows.length === 0 && (
          <div data-todo-empty="" className="py-10 text-center text-12 text-ink-faint">
            {error !== null
              ? formatTodoError(error)
              : search.trim() !== ""
              ? t("todo.emptySearch", { defaultValue: "没有匹配的待办" })
              : status === "done"
                ? t("todo.emptyDone", { defaultValue: "还没有已完成的待办" })
                : t("todo.empty", { defaultValue: "暂无待办，添加一个开始吧" })}
          </div>
        )}
        {cards.map((card, i) => (
          <div
            key={card[0].todo.id}
            data-todo-card={card[0].todo.id}
            className={`mb-1.5 rounded-xl border border-paper-deep px-1 ${
              menuTodo && card.some((r) => r.todo.id === menuTodo.id) ? "bg-bamboo-mist" : "bg-card"
            } ${search.trim() !== "" && i === position ? "ring-1 ring-bamboo" : ""}`}
          >
            {card.map((row) => (
              <TodoRow
                key={row.todo.id}
                row={row}
                search={search.trim()}
                striking={striking.has(row.todo.id)}
                dragging={drag.draggingId === row.todo.id}
                overdueActions={groupFilter === TODAY_GROUP && isOverdueForToday(row.todo, today)}
                selected={selected === null ? undefined : selected.includes(row.todo.id)}
                foldButton={compact}
                {...rowHandlers}
              />
            ))}
          </div>
        ))}
      </div>
      {menu && menuTodo && (
        <TodoMenu
          menu={menu}
          compact={compact}
          inTile={inTile}
          targets={selectionTargets(selected, menuTodo.id)}
          groups={groups}
          hasChildren={todos.some((x) => x.parentId === menuTodo.id)}
          actions={actions}
          onClose={closeMenu}
          onGroups={() => setMenu((m) => (m ? { ...m, groups: true } : m))}
          onReminder={(kind) => setReminder({ kind, todo: menuTodo, targets: selectionTargets(selected, menuTodo.id) })}
          onSubtask={() => quick.openCard(menuTodo.id)}
          onRemoveGroup={(name) => void removeTodoGroup(name, todosRef.current).then(bumpGroups)}
          fail={fail}
        />
      )}
      {reminder && (
        <TodoReminderDialogs
          target={reminder}
          cardText={quick.text}
          cardReminder={quick.reminder}
          onCardReminder={quick.setReminder}
          actions={actions}
          onDone={() => setReminder(null)}
        />
      )}
    </div>
  );
}
