// The todo list: filters, groups, search, the quick-create card, the tree of
// cards with their menus, drag reordering, multi-selection (kept by the host) and
// clearing completed todos; in a narrow window its compact layout (menus as sheets,
// fold buttons, a click edits). It reads and writes todos only through api/todos.ts.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { moveTodosToGroup, addTodoGroup, removeTodoGroup, renameTodoGroup } from "../../api/todoGroups";
import { pullUiPrefs, pushUiPrefs } from "../../api/prefsMirror";
import { toggleCalendarWindow } from "../../api/mainWindow";
import {
  addTodo,
  createNextRepeatInstance,
  deleteTodo,
  openReminderPicker,
  prepareReminderNotifications,
  reorderTodos,
  toggleTodoTileWindow,
  updateTodo,
  type TodoItem,
  type UpdateTodoRequest,
} from "../../api/todos";
import { useDragReorder } from "../../hooks/useDragReorder";
import { useFadingMenu } from "../../hooks/useFadingMenu";
import { useLongPress } from "../../hooks/useLongPress";
import { useNarrowLayout } from "../../hooks/useNarrowLayout";
import { useTodoList } from "../../hooks/useTodoList";
import { useToday } from "../../hooks/useToday";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";
import { CLOSE_CARD_MENUS_EVENT, TODO_GROUP_ORDER_CHANGED_EVENT, TODO_SORT_CHANGED_EVENT } from "../../lib/domEvents";
import { formatError } from "../../lib/errors";
import { isEnterKey } from "../../lib/input";
import { playTodoDoneSound } from "../../lib/sounds";
import { STORAGE_KEYS } from "../../lib/storage";
import { reminderEdit } from "../../lib/reminders";
import { parseTime, todayDateKey } from "../../lib/todoDates";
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
  writeTodoGroupOrder,
  writeTodoSort,
} from "../../lib/todoPrefs";
import {
  buildTodoRows,
  clearCompletedTargets,
  isOverdueForToday,
  movedInOrder,
  orderTodoGroups,
  outermostTodos,
  reorderedSiblings,
  selectionTargets,
  shortTime,
  todoCards,
  TODAY_GROUP,
  type GroupFilter,
  type StatusFilter,
} from "../../lib/todoRows";
import { showToast } from "../../lib/toast";
import { PopupMenu, PopupMenuItem } from "../main/PopupMenu";
import { preloadable } from "../preloadable";
import { SelectionBar } from "../SelectionBar";
import { StepSearchField } from "../StepSearchField";
import { ActionSheet, SHEET_ICONS, SheetItem } from "./ActionSheet";
import { QuickReminderDialog } from "./QuickReminderDialog";
import { TodoGroupChips } from "./TodoGroupChips";
import { TodoRow } from "./TodoRow";

// The date dialog (with the lunar calendar's tables) is fetched when it first opens.
const ReminderDialog = preloadable(() => import("./ReminderDialog").then((m) => m.ReminderDialog)).Component;

const DONE_DELAY_MS = 500;
const STRIKE_MS = 600;
const CLEAR_ARM_MS = 4000;

const fail = (error: unknown) => showToast(formatError(error), "error");

type CardReminder = { time: string; rule: string } | null;
type ReminderTarget = { kind: "exact" | "quick"; todo: TodoItem; targets: string[] } | { kind: "create" };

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
  const [groupsVersion, setGroupsVersion] = useState(0);
  const { todos, loaded, setTodos } = useTodoList(
    useCallback(() => {
      void pullUiPrefs().then(() => setGroupsVersion((v) => v + 1));
    }, []),
  );
  const todosRef = useRef(todos);
  todosRef.current = todos;
  const today = useToday();
  const [status, setStatusState] = useState<StatusFilter>(readStatusFilter);
  const [groupFilter, setGroupFilterState] = useState<GroupFilter>(readGroupFilter);
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [{ sort, reverse }, setSortState] = useState(readTodoSort);
  const [searchOpen, setSearchOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [searchPos, setSearchPos] = useState(0);
  // The quick-create card: a new todo (under parentId) or, in the compact layout, an edit.
  const [creating, setCreating] = useState<{ parentId: string | null; editId?: string } | null>(null);
  const [draft, setDraft] = useState("");
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const [draftReminder, setDraftReminder] = useState<CardReminder>(null);
  // The compact layout's edit of a todo, kept apart from the draft of a new one.
  const [edit, setEdit] = useState<{ todo: TodoItem; text: string; reminder: CardReminder } | null>(null);
  const editing = creating?.editId ? edit : null;
  const cardText = editing ? editing.text : draft;
  const setCardText = (text: string) => (editing ? setEdit({ ...editing, text }) : setDraft(text));
  const cardReminder = editing ? editing.reminder : draftReminder;
  const setCardReminder = (r: CardReminder) => (editing ? setEdit({ ...editing, reminder: r }) : setDraftReminder(r));
  // One submit of the card at a time; a "完成" pressed meanwhile closes it afterwards.
  const submitting = useRef<{ close: boolean } | null>(null);
  const [newGroup, setNewGroup] = useState<string | null>(null);
  const [striking, setStriking] = useState<ReadonlySet<string>>(new Set());
  const [clearArmed, setClearArmed] = useState(false);
  const [menu, setMenu, closeMenu] = useFadingMenu<{ todo: TodoItem; x: number; y: number; closing: boolean; groups: boolean }>();
  const [reminder, setReminder] = useState<ReminderTarget | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const newButtonRef = useRef<HTMLButtonElement>(null);
  const pendingDone = useRef(new Set<string>());
  const prepared = useRef(false);

  useEffect(() => {
    const onSort = () => setSortState(readTodoSort());
    const onGroups = () => setGroupsVersion((v) => v + 1);
    const onStorage = (e: StorageEvent) => {
      if (e.key === null || e.key === STORAGE_KEYS.todoGroupOrder || e.key === STORAGE_KEYS.todoGroups) onGroups();
      if (e.key === null || e.key === STORAGE_KEYS.todoSort || e.key === STORAGE_KEYS.todoSortAsc) onSort();
    };
    const onCloseMenus = () => closeMenu();
    window.addEventListener(TODO_SORT_CHANGED_EVENT, onSort);
    window.addEventListener(TODO_GROUP_ORDER_CHANGED_EVENT, onGroups);
    window.addEventListener(CLOSE_CARD_MENUS_EVENT, onCloseMenus);
    window.addEventListener("storage", onStorage);
    window.addEventListener("blur", onCloseMenus);
    return () => {
      window.removeEventListener(TODO_SORT_CHANGED_EVENT, onSort);
      window.removeEventListener(TODO_GROUP_ORDER_CHANGED_EVENT, onGroups);
      window.removeEventListener(CLOSE_CARD_MENUS_EVENT, onCloseMenus);
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("blur", onCloseMenus);
    };
  }, [closeMenu]);

  const groups = useMemo(
    () => orderTodoGroups(readTodoGroups(), todos.map((td) => td.group ?? ""), readTodoGroupOrder()),
    // groupsVersion changes when the stored groups do, which the memo reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [todos, groupsVersion],
  );
  const rows = useMemo(
    () => buildTodoRows(todos, { status, search, sort, reverse, collapsed, groupFilter, today }),
    [todos, status, search, sort, reverse, collapsed, groupFilter, today],
  );
  const cards = useMemo(() => todoCards(rows), [rows]);
  const doneCount = todos.filter((td) => td.done).length;
  const visibleIds = useMemo(() => rows.map((r) => r.todo.id), [rows]);
  const allVisibleSelected = selected !== null && visibleIds.length > 0 && visibleIds.every((id) => selected.includes(id));

  const setStatus = (s: StatusFilter) => {
    setStatusState(s);
    writeStatusFilter(s);
  };
  const setGroupFilter = (g: GroupFilter) => {
    setGroupFilterState(g);
    writeGroupFilter(g);
  };
  const replace = (updated: TodoItem) => setTodos((list) => list.map((x) => (x.id === updated.id ? updated : x)));
  const update = async (id: string, request: UpdateTodoRequest, quiet = false) => {
    try {
      replace(await updateTodo(id, request));
    } catch (error) {
      if (!quiet) fail(error);
    }
  };

  // Scroll to a todo the host asks for (a note just turned into a todo).
  useEffect(() => {
    if (!scrollToId) return;
    const el = listRef.current?.querySelector(`[data-todo-id="${CSS.escape(scrollToId)}"]`);
    if (!el) return;
    el.scrollIntoView?.({ block: "center" });
    onScrolled?.();
  }, [scrollToId, rows, onScrolled]);

  const toggleDone = (todo: TodoItem) => {
    if (pendingDone.current.has(todo.id)) return;
    if (todo.done) {
      void update(todo.id, { done: false });
      return;
    }
    playTodoDoneSound();
    pendingDone.current.add(todo.id);
    setStriking((s) => new Set(s).add(todo.id));
    setTimeout(() => {
      void (async () => {
        try {
          replace(await updateTodo(todo.id, { done: true }));
          await createNextRepeatInstance(todo, todosRef.current);
        } catch (error) {
          fail(error);
        } finally {
          pendingDone.current.delete(todo.id);
        }
      })();
    }, DONE_DELAY_MS);
    setTimeout(() => setStriking((s) => {
      const next = new Set(s);
      next.delete(todo.id);
      return next;
    }), STRIKE_MS);
  };

  const toggleFold = (todo: TodoItem) => {
    if (!todos.some((x) => x.parentId === todo.id)) return;
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(todo.id)) next.delete(todo.id);
      else next.add(todo.id);
      writeCollapsed(next);
      return next;
    });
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
    itemSelector: "[data-drag-id]",
    idAttribute: "data-drag-id",
    groupOf: (item) => item.getAttribute("data-todo-parent"),
    blockOf: (item) => (item.getAttribute("data-todo-depth") === "0" ? (item.closest<HTMLElement>("[data-todo-card]") ?? item) : item),
    onCommit: (id, target) => {
      const ids = reorderedSiblings(todosRef.current, id, target.id, target.after);
      if (ids.length === 0) return;
      reorderTodos(ids).catch(fail);
      setTodos((list) => list.map((x) => (ids.includes(x.id) ? { ...x, manualOrder: ids.indexOf(x.id) } : x)));
      if (sort !== "manual") {
        writeTodoSort("manual", reverse);
        setSortState({ sort: "manual", reverse });
      }
    },
  });
  const press = (todo: TodoItem, e: PointerEvent) => {
    if ((e.target as HTMLElement).closest("button, input, textarea, a")) return;
    drag.start(e, todo.id);
    if (selection && selection.ids === null && !inTile) longPress.start(e, todo.id);
  };

  const openCard = (parentId: string | null) => {
    setEdit(null);
    setCreating({ parentId });
  };
  const closeCard = () => {
    setEdit(null);
    setCreating(null);
  };
  const openEdit = (todo: TodoItem) => {
    setEdit({ todo, text: todo.text, reminder: todo.remindAt ? { time: todo.remindAt, rule: todo.remindRepeat || "none" } : null });
    setCreating({ parentId: todo.parentId ?? null, editId: todo.id });
    listRef.current?.scrollTo?.({ top: 0 });
  };
  const rowClick = (todo: TodoItem) => {
    if (drag.consumeClick() || longPress.consumeClick()) return;
    if (selection && selection.ids !== null) selection.onToggle(todo.id);
    else if (compact && !todo.done) openEdit(todo);
    else toggleFold(todo);
  };

  const submitEdit = async (current: NonNullable<typeof edit>) => {
    const text = current.text.trim();
    if (text === "") return closeCard();
    try {
      const request: UpdateTodoRequest = { ...reminderEdit(current.todo, current.reminder) };
      if (text !== current.todo.text) request.text = text;
      if (Object.keys(request).length > 0) replace(await updateTodo(current.todo.id, request));
      if (request.remindAt) void prepareReminderNotifications();
      closeCard();
    } catch (error) {
      fail(error);
    }
  };
  const submitDraft = async (close: boolean) => {
    if (submitting.current) {
      submitting.current.close ||= close;
      return;
    }
    submitting.current = { close };
    try {
      await submitOnce();
    } finally {
      submitting.current = null;
    }
  };
  const submitOnce = async () => {
    if (editing) return submitEdit(editing);
    const sent = draft;
    const text = draft.trim();
    if (text === "") {
      if (submitting.current?.close) setCreating(null);
      return;
    }
    try {
      const created = await addTodo(text, creating?.parentId ?? null, todayDateKey());
      setTodos((list) => [...list, created]);
      if (draftReminder) {
        await update(created.id, { remindAt: draftReminder.time, remindRepeat: draftReminder.rule });
        if (!prepared.current) {
          prepared.current = true;
          void prepareReminderNotifications();
        }
      }
      // What was typed while the add was on its way stays in the field.
      const rest = draftRef.current.startsWith(sent) ? draftRef.current.slice(sent.length) : draftRef.current;
      setDraft(rest);
      setDraftReminder(null);
      if (submitting.current?.close && rest.trim() === "") setCreating(null);
    } catch (error) {
      fail(error);
    }
  };
  usePointerDownOutside(
    creating !== null && reminder === null,
    (target) => !!cardRef.current?.contains(target) || !!newButtonRef.current?.contains(target),
    closeCard,
  );

  const targetsOf = (todo: TodoItem) => selectionTargets(selected, todo.id);
  // An action on more than one selected todo ends selection mode.
  const endSelectionAfter = (targets: readonly string[]) => {
    if (targets.length > 1) selection?.onEnd();
  };
  const setReminderOf = async (targets: string[], time: string, rule: string) => {
    void prepareReminderNotifications();
    endSelectionAfter(targets);
    for (const id of targets) await update(id, { remindAt: time, remindRepeat: rule });
  };
  const clearReminderOf = async (targets: string[]) => {
    endSelectionAfter(targets);
    for (const id of targets) await update(id, { remindAt: "", remindRepeat: "none" });
  };
  const setPinnedOf = async (targets: string[], pinned: boolean) => {
    endSelectionAfter(targets);
    for (const id of targets) await update(id, { pinned });
  };
  const moveToGroup = (targets: string[], group: string) => {
    endSelectionAfter(targets);
    void moveTodosToGroup(targets, group, todosRef.current).then(() => setGroupsVersion((v) => v + 1));
  };
  const ungroup = (targets: string[]) => {
    endSelectionAfter(targets);
    void (async () => {
      for (const id of targets) await update(id, { group: "" }, true);
    })();
  };
  const deleteEach = async (ids: readonly string[]) => {
    for (const id of ids) {
      try {
        await deleteTodo(id);
      } catch (error) {
        fail(error);
        return;
      }
    }
  };
  const remove = async (targets: string[]) => {
    endSelectionAfter(targets);
    await deleteEach(outermostTodos(todosRef.current, targets));
  };

  const clearCompleted = async () => {
    if (!clearArmed) {
      setClearArmed(true);
      setTimeout(() => setClearArmed(false), CLEAR_ARM_MS);
      return;
    }
    setClearArmed(false);
    await deleteEach(clearCompletedTargets(todosRef.current));
  };

  const addGroup = () => {
    if (newGroup !== null && newGroup.trim() !== "") addTodoGroup(newGroup);
    setNewGroup(null);
    setGroupsVersion((v) => v + 1);
  };

  const position = cards.length === 0 ? 0 : searchPos % cards.length;
  const stepSearch = (by: number) => {
    if (cards.length === 0) return;
    const next = (position + by + cards.length) % cards.length;
    setSearchPos(next);
    const id = cards[next][0].todo.id;
    listRef.current?.querySelector(`[data-todo-id="${CSS.escape(id)}"]`)?.scrollIntoView?.({ block: "center" });
  };

  const openMenu = (todo: TodoItem, e: MouseEvent) => setMenu({ todo, x: e.clientX, y: e.clientY, closing: false, groups: false });
  const menuTodo = menu?.todo;
  const hasChildren = (todo: TodoItem) => todos.some((x) => x.parentId === todo.id);
  // The row menu's entries, drawn as a popup or, in the compact layout, as a sheet.
  const menuEntries = (todo: TodoItem) => {
    const targets = targetsOf(todo);
    const entries: { action: keyof typeof SHEET_ICONS; label: string; short: string; danger?: boolean; onClick(): void }[] = [
      {
        action: "remind",
        label: t("todo.menu.remind", { defaultValue: "设置提醒" }),
        short: t("todo.sheet.remind", { defaultValue: "提醒" }),
        onClick: () => {
          closeMenu();
          if (inTile) openReminderPicker(todo.id).catch(fail);
          else setReminder({ kind: "exact", todo, targets });
        },
      },
      {
        action: "quick",
        label: t("todo.menu.quickRemind", { defaultValue: "快捷提醒" }),
        short: t("todo.menu.quickRemind", { defaultValue: "快捷提醒" }),
        onClick: () => {
          closeMenu();
          setReminder({ kind: "quick", todo, targets });
        },
      },
    ];
    if (todo.remindAt) {
      entries.push({
        action: "clearRemind",
        label: t("todo.menu.clearRemind", { defaultValue: "取消提醒" }),
        short: t("todo.menu.clearRemind", { defaultValue: "取消提醒" }),
        onClick: () => {
          closeMenu();
          void clearReminderOf(targets);
        },
      });
    }
    entries.push(
      {
        action: "group",
        label: t("todo.menu.moveGroup", { defaultValue: "移动到分类…" }),
        short: t("todo.sheet.move", { defaultValue: "移动" }),
        onClick: () => setMenu((m) => (m ? { ...m, groups: true } : m)),
      },
      {
        action: "pin",
        label: todo.pinned ? t("todo.menu.unpin", { defaultValue: "取消置顶" }) : t("todo.menu.pin", { defaultValue: "置顶" }),
        short: todo.pinned ? t("todo.menu.unpin", { defaultValue: "取消置顶" }) : t("todo.menu.pin", { defaultValue: "置顶" }),
        onClick: () => {
          closeMenu();
          void setPinnedOf(targets, !todo.pinned);
        },
      },
      {
        action: "subtask",
        label: t("todo.menu.addSubtask", { defaultValue: "添加子待办" }),
        short: t("todo.sheet.subtask", { defaultValue: "子待办" }),
        onClick: () => {
          closeMenu();
          openCard(todo.id);
        },
      },
    );
    if (todo.group) {
      entries.push({
        action: "ungroup",
        label: t("todo.menu.ungroup", { defaultValue: "移出分组" }),
        short: t("todo.sheet.ungroup", { defaultValue: "移出" }),
        onClick: () => {
          closeMenu();
          ungroup(targets);
        },
      });
    }
    entries.push({
      action: "delete",
      label: hasChildren(todo)
        ? t("todo.menu.deleteTree", { defaultValue: "删除待办（含子待办）" })
        : t("todo.menu.delete", { defaultValue: "删除待办" }),
      short: t("common.delete", { defaultValue: "删除" }),
      danger: true,
      onClick: () => {
        closeMenu();
        void remove(targets);
      },
    });
    return entries;
  };
  const groupEntries = (todo: TodoItem) => {
    const targets = targetsOf(todo);
    const entries: { key: string; action: string; label: string; current?: boolean; danger?: boolean; onClick(): void }[] = ["", ...groups].map((g) => ({
      key: g || "none",
      action: g,
      label: `${g || t("todo.group.none", { defaultValue: "未分组" })}${(todo.group ?? "") === g ? " ✓" : ""}`,
      current: (todo.group ?? "") === g,
      onClick: () => {
        closeMenu();
        moveToGroup(targets, g);
      },
    }));
    if (todo.group) {
      entries.push({
        key: "__remove__",
        action: "__remove__",
        danger: true,
        label: t("todo.group.remove", { defaultValue: "删除该分组" }),
        onClick: () => {
          closeMenu();
          void removeTodoGroup(todo.group, todosRef.current).then(() => setGroupsVersion((v) => v + 1));
        },
      });
    }
    return entries;
  };
  // Header labels stay on one line; where the row is too narrow they end in an ellipsis
  // and their title tells the whole name.
  const iconButton = "min-w-0 truncate whitespace-nowrap rounded-lg px-2 py-1 text-12 text-ink-soft hover:bg-paper-deep/60";

  return (
    <div data-todo-panel="" className="relative flex h-full min-h-0 flex-col bg-list-bg">
      <div className="flex min-w-0 items-center gap-1 px-3 pt-2" data-todo-header="">
        <span className="mr-auto shrink-0 whitespace-nowrap text-14 font-medium text-ink">{t("todo.title", { defaultValue: "待办" })}</span>
        {inTile ? (
          <button
            type="button"
            className={iconButton}
            data-todo-calendar=""
            title={t("todo.calendar", { defaultValue: "日历" })}
            onClick={() => toggleCalendarWindow(null).catch(fail)}
          >
            {t("todo.calendar", { defaultValue: "日历" })}
          </button>
        ) : (
          <>
            <button type="button" className={iconButton} data-todo-search-toggle="" title={t("todo.search", { defaultValue: "搜索" })} onClick={() => setSearchOpen((o) => !o)}>
              {t("todo.search", { defaultValue: "搜索" })}
            </button>
            <button
              type="button"
              className={iconButton}
              data-todo-pin-tile=""
              title={t("todo.pinToScreen", { defaultValue: "钉到屏幕" })}
              onClick={() => toggleTodoTileWindow().catch(fail)}
            >
              {t("todo.pinToScreen", { defaultValue: "钉到屏幕" })}
            </button>
          </>
        )}
        <button
          type="button"
          className={iconButton}
          data-todo-new-group=""
          title={t("todo.newGroup", { defaultValue: "新建分组" })}
          onClick={() => (newGroup !== null && newGroup.trim() !== "" ? addGroup() : setNewGroup(""))}
        >
          {t("todo.newGroup", { defaultValue: "新建分组" })}
        </button>
        <button
          ref={newButtonRef}
          type="button"
          data-todo-new=""
          className="min-w-0 truncate whitespace-nowrap rounded-lg bg-bamboo px-2 py-1 text-12 text-white"
          title={t("todo.new", { defaultValue: "新建待办" })}
          onClick={() => openCard(null)}
        >
          {t("todo.new", { defaultValue: "新建待办" })}
        </button>
        {headerEnd}
      </div>
      {newGroup !== null && (
        <input
          autoFocus
          data-todo-group-field=""
          placeholder={t("todo.groupNamePlaceholder", { defaultValue: "输入分组名…" })}
          value={newGroup}
          onChange={(e) => setNewGroup(e.target.value)}
          onKeyDown={(e) => {
            if (isEnterKey(e.nativeEvent)) addGroup();
            else if (e.key === "Escape") setNewGroup(null);
          }}
          onBlur={addGroup}
          className="mx-3 mt-1.5 h-8 rounded-lg border border-paper-deep bg-card px-2 text-12"
        />
      )}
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
            setGroupsVersion((v) => v + 1);
          })
        }
        onRemove={(name) => {
          if (groupFilter === name) setGroupFilter(null);
          void removeTodoGroup(name, todosRef.current).then(() => setGroupsVersion((v) => v + 1));
        }}
        onReorder={(name, target, after) => {
          writeTodoGroupOrder(movedInOrder(groups, name, target, after));
          void pushUiPrefs();
        }}
      />
      {!hideFilter && !compact && (
        <div data-todo-filters="" className="flex items-center gap-1 px-3 pb-1">
          {(
            [
              ["active", t("todo.filter.active", { defaultValue: "进行中" })],
              ["done", `${t("todo.filter.done", { defaultValue: "已完成" })}${doneCount > 0 ? ` ${doneCount}` : ""}`],
              ["all", t("todo.filter.all", { defaultValue: "全部" })],
            ] as const
          ).map(([value, label]) => (
            <button
              key={value}
              type="button"
              data-todo-filter={value}
              onClick={() => setStatus(value)}
              className={`rounded-md px-2 py-0.5 text-12 ${status === value ? "bg-bamboo-mist text-bamboo" : "text-ink-faint"}`}
            >
              {label}
            </button>
          ))}
          {status === "done" && doneCount > 0 && (
            <button type="button" data-todo-clear-done="" onClick={() => void clearCompleted()} className="ml-auto text-12 text-red-600">
              {clearArmed
                ? t("todo.clearConfirm", { count: doneCount, defaultValue: "再点一次确认清空（{{count}}）" })
                : t("todo.clearDone", { count: doneCount, defaultValue: "清空已完成（{{count}}）" })}
            </button>
          )}
        </div>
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
        {creating && (
          <div
            ref={cardRef}
            data-todo-create=""
            onKeyDown={(e) => {
              if (e.key !== "Escape") return;
              e.preventDefault();
              e.stopPropagation();
              closeCard();
              newButtonRef.current?.focus();
            }}
            className="mb-2 rounded-xl border border-bamboo/40 bg-card p-2 shadow-sm">
            <textarea
              autoFocus
              data-todo-create-input=""
              value={cardText}
              placeholder={t("todo.newPlaceholder", { defaultValue: "新待办" })}
              onChange={(e) => setCardText(e.target.value)}
              onKeyDown={(e) => {
                if (isEnterKey(e.nativeEvent) && !e.shiftKey) {
                  e.preventDefault();
                  void submitDraft(false);
                }
              }}
              className="h-[72px] w-full resize-none rounded-lg bg-transparent text-13 outline-none"
            />
            <div className="flex items-center justify-between">
              <button
                type="button"
                data-todo-create-reminder=""
                onClick={() => setReminder({ kind: "create" })}
                className={`text-12 ${cardReminder ? (Date.parse(cardReminder.time) <= Date.now() ? "text-red-600" : "text-bamboo") : "text-ink-faint"}`}
              >
                {cardReminder ? shortTime(parseTime(cardReminder.time)!) : t("todo.menu.remind", { defaultValue: "设置提醒" })}
              </button>
              <button type="button" data-todo-create-done="" onClick={() => void submitDraft(true)} className="rounded-lg bg-bamboo px-2 py-0.5 text-12 text-white">
                {t("todo.createDone", { defaultValue: "完成" })}
              </button>
            </div>
          </div>
        )}
        {loaded && rows.length === 0 && (
          <div data-todo-empty="" className="py-10 text-center text-12 text-ink-faint">
            {search.trim() !== ""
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
                onToggleDone={toggleDone}
                onSaveText={(todo, text) => void update(todo.id, { text })}
                onMenu={openMenu}
                selected={selected === null ? undefined : selected.includes(row.todo.id)}
                foldButton={compact}
                onRowClick={rowClick}
                onFold={toggleFold}
                onPress={press}
                onAddToToday={(todo) => void update(todo.id, { date: todayDateKey(), endDate: "", todayDismissed: false })}
                onDismissToday={(todo) => void update(todo.id, { todayDismissed: true })}
              />
            ))}
          </div>
        ))}
      </div>
      {menu && menuTodo && !compact && createPortal(
        <div className="fixed inset-0 z-40" onMouseDown={closeMenu} onContextMenu={(e) => e.preventDefault()}>
          {menu.groups ? (
            <PopupMenu anchor={menu} closing={menu.closing} onClose={closeMenu} attribute="data-todo-group-menu" sizeClassName="w-[170px] max-h-[60vh] overflow-y-auto">
              {groupEntries(menuTodo).map((entry) => (
                <PopupMenuItem key={entry.key} attribute="data-todo-move-group" action={entry.action} danger={entry.danger} label={entry.label} onClick={entry.onClick} />
              ))}
            </PopupMenu>
          ) : (
            <PopupMenu anchor={menu} closing={menu.closing} onClose={closeMenu} attribute="data-todo-menu" sizeClassName="w-[152px]">
              {menuEntries(menuTodo).map((entry) => (
                <div key={entry.action} role="none">
                  {entry.danger && <div role="separator" className="my-1 h-px bg-paper-deep" />}
                  <PopupMenuItem attribute="data-todo-action" action={entry.action} danger={entry.danger} label={entry.label} onClick={entry.onClick} />
                </div>
              ))}
            </PopupMenu>
          )}
        </div>,
        document.body,
      )}
      {menu && menuTodo && compact && !menu.closing &&
        (menu.groups ? (
          <ActionSheet attribute="data-todo-group-menu" title={t("todo.menu.moveGroup", { defaultValue: "移动到分类…" })} columns={3} onClose={closeMenu}>
            {groupEntries(menuTodo).map((entry) => (
              <SheetItem
                key={entry.key}
                attribute="data-todo-move-group"
                action={entry.action}
                danger={entry.danger}
                icon={entry.danger ? SHEET_ICONS.delete : entry.current ? SHEET_ICONS.check : SHEET_ICONS.folder}
                label={entry.label}
                onClick={entry.onClick}
              />
            ))}
          </ActionSheet>
        ) : (
          <ActionSheet attribute="data-todo-menu" columns={4} onClose={closeMenu}>
            {menuEntries(menuTodo).map((entry) => (
              <SheetItem key={entry.action} attribute="data-todo-action" action={entry.action} danger={entry.danger} icon={SHEET_ICONS[entry.action]} label={entry.short} onClick={entry.onClick} />
            ))}
          </ActionSheet>
        ))}
      {reminder && createPortal(<>
      {reminder?.kind === "create" && (
        <ReminderDialog
          todoText={cardText}
          initial={cardReminder?.time ?? null}
          initialRepeat={cardReminder?.rule ?? null}
          onCancel={() => setReminder(null)}
          onClear={() => {
            setCardReminder(null);
            setReminder(null);
          }}
          onConfirm={(time, rule) => {
            setCardReminder({ time, rule });
            setReminder(null);
          }}
        />
      )}
      {reminder?.kind === "exact" && (
        <ReminderDialog
          todoText={reminder.todo.text}
          initial={reminder.todo.remindAt}
          initialRepeat={reminder.todo.remindRepeat}
          onCancel={() => setReminder(null)}
          onClear={() => {
            setReminder(null);
            void clearReminderOf(reminder.targets);
          }}
          onConfirm={(time, rule) => {
            setReminder(null);
            void setReminderOf(reminder.targets, time, rule);
          }}
        />
      )}
      {reminder?.kind === "quick" && (
        <QuickReminderDialog
          todoText={reminder.todo.text}
          onCancel={() => setReminder(null)}
          onConfirm={(time, rule) => {
            setReminder(null);
            void setReminderOf(reminder.targets, time, rule);
          }}
        />
      )}
      </>, document.body)}
    </div>
  );
}
