// One row of the todo list: check box, pin mark, text (edited in place on a double
// click, or F2 / Enter on the focused row), and the line below with the reminder, the subtask count and the
// completion time.

import { memo, useEffect, useRef, useState, type PointerEvent, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { isComposingKey, isEnterKey } from "../../lib/input";
import { localDateKey, parseTime, repeatLabel, type TodoItem } from "../../lib/todoDates";
import { shortTime, type TodoRow as Row } from "../../lib/todoRows";
import { Highlight } from "../main/Highlight";
import { SelectionCircle } from "../SelectionCircle";
import { BellIcon } from "../BellIcon";
import { holdOpenEdit } from "../../session/openEdits";

const stamp = (text: string | null | undefined) => {
  const d = parseTime(text);
  if (!d) return "";
  const two = (n: number) => String(n).padStart(2, "0");
  return `${localDateKey(d)} ${two(d.getHours())}:${two(d.getMinutes())}`;
};

export interface TodoRowProps {
  row: Row;
  search: string;
  striking: boolean;
  overdueActions: boolean;
  dragging: boolean;
  /** In multi-selection: whether this row is selected (undefined outside selection). */
  selected?: boolean;
  /** The compact layout's fold button. */
  foldButton?: boolean;
  onToggleDone(todo: TodoItem): void;
  /** Stores an edited text; a promise it answers rejects when the text could not be stored. */
  onSaveText(todo: TodoItem, text: string): void | Promise<void>;
  onMenu(todo: TodoItem, e: MouseEvent): void;
  /** A click on the row's free area. */
  onRowClick(todo: TodoItem): void;
  onFold(todo: TodoItem): void;
  onPress(todo: TodoItem, e: PointerEvent): void;
  onAddToToday(todo: TodoItem): void;
  onDismissToday(todo: TodoItem): void;
}

/** Redrawn only when one of its props changes: the panel hands it handlers that stay the same. */
export const TodoRow = memo(function TodoRow({ row, search, striking, overdueActions, dragging, selected, foldButton = false, ...on }: TodoRowProps) {
  const { t } = useTranslation();
  const { todo } = row;
  const [editing, setEditing] = useState<string | null>(null);
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const rowRef = useRef<HTMLDivElement>(null);
  // An edit ended from the keyboard gives the focus back to its row.
  const refocus = useRef(false);
  useEffect(() => {
    if (editing !== null || !refocus.current) return;
    refocus.current = false;
    rowRef.current?.focus();
  }, [editing]);
  useEffect(() => {
    const area = areaRef.current;
    if (editing === null || !area) return;
    area.style.height = "auto";
    const line = Number.parseFloat(getComputedStyle(area).lineHeight) || 18;
    area.style.height = `${Math.min(area.scrollHeight, line * 6 + 8)}px`;
  }, [editing]);

  const remindAt = parseTime(todo.remindAt);
  const now = Date.now();
  const tooltip = [
    todo.text,
    todo.group ? t("todo.groupLine", { group: todo.group, defaultValue: "分组：{{group}}" }) : null,
    todo.done && todo.completedAt
      ? t("todo.createdDone", { created: stamp(todo.createdAt), done: stamp(todo.completedAt), defaultValue: "创建于 {{created}} · 完成于 {{done}}" })
      : t("todo.created", { date: stamp(todo.createdAt), defaultValue: "创建于 {{date}}" }),
  ]
    .filter(Boolean)
    .join("\n");
  const changed = (text: string | null): text is string => text !== null && text.trim() !== "" && text !== todo.text;
  const finish = (save: boolean) => {
    const text = editing;
    setEditing(null);
    if (save && changed(text)) void Promise.resolve(on.onSaveText(todo, text)).catch(() => undefined);
  };
  // While the edit is open, a save hand-off stores what it holds (leaving the field would).
  const latest = useRef({ editing, changed, save: on.onSaveText, todo });
  latest.current = { editing, changed, save: on.onSaveText, todo };
  const isEditing = editing !== null;
  useEffect(() => {
    if (!isEditing) return;
    return holdOpenEdit(async () => {
      const now = latest.current;
      if (now.changed(now.editing)) await now.save(now.todo, now.editing);
    });
  }, [isEditing]);

  return (
    <div
      ref={rowRef}
      tabIndex={0}
      onKeyDown={(e) => {
        if (editing !== null || e.target instanceof HTMLTextAreaElement) return;
        if (e.key === "F2" || (e.key === "Enter" && e.target === e.currentTarget)) {
          e.preventDefault();
          setEditing(todo.text);
        }
      }}
      data-todo-id={todo.id}
      data-drag-id={todo.id}
      data-todo-parent={todo.parentId ?? ""}
      data-todo-depth={row.depth}
      data-todo-done={todo.done ? "true" : "false"}
      data-todo-selected={selected === undefined ? undefined : selected ? "true" : "false"}
      title={tooltip}
      onPointerDown={(e) => on.onPress(todo, e)}
      onClick={(e) => {
        if ((e.target as HTMLElement).closest("button, input, textarea, a")) return;
        on.onRowClick(todo);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        on.onMenu(todo, e);
      }}
      className={`relative flex items-start gap-2 rounded-lg py-1.5 hover:bg-paper-deep/30 ${selected === undefined ? "pr-2" : "pr-9"} ${
        dragging ? "opacity-40" : ""
      }`}
      style={{ paddingLeft: 8 + 14 * row.depth }}
    >
      <button
        type="button"
        data-todo-check=""
        role="checkbox"
        aria-checked={todo.done}
        aria-label={todo.text}
        title={todo.done ? t("todo.markUndone", { defaultValue: "标记为未完成" }) : t("todo.markDone", { defaultValue: "标记为完成" })}
        onClick={() => on.onToggleDone(todo)}
        className={`mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded border ${
          todo.done || striking ? "border-bamboo bg-bamboo text-white" : "border-ink-faint"
        }`}
      >
        {(todo.done || striking) && <span aria-hidden="true" className="text-[10px] leading-none">
            ✓
          </span>}
      </button>
      <div className="min-w-0 flex-1">
        {editing !== null ? (
          <textarea
            ref={areaRef}
            autoFocus
            data-todo-edit=""
            placeholder={t("todo.newPlaceholder", { defaultValue: "新待办" })}
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              if (isComposingKey(e.nativeEvent)) return;
              if (isEnterKey(e.nativeEvent) && !e.shiftKey) {
                e.preventDefault();
                refocus.current = true;
                finish(true);
              } else if (e.key === "Escape") {
                e.stopPropagation();
                refocus.current = true;
                finish(false);
              }
            }}
            onBlur={() => finish(true)}
            className="w-full resize-none overflow-y-auto rounded border border-bamboo bg-card px-1 py-0.5 text-13"
          />
        ) : (
          <div
            data-todo-text=""
            onDoubleClick={() => setEditing(todo.text)}
            className={`break-words text-13 ${todo.done || striking ? "text-ink-faint line-through" : "text-ink"}`}
          >
            {todo.pinned && <span data-todo-pin="" className="mr-1 rounded bg-bamboo-mist px-1 text-11 text-bamboo">{t("todo.pinned", { defaultValue: "置顶" })}</span>}
            <Highlight text={todo.text} query={search} />
          </div>
        )}
        <div className="flex flex-wrap items-center gap-2 text-11">
          {remindAt && (
            <span data-todo-reminder="" className={remindAt.getTime() <= now ? "text-ink-faint" : "text-amber-600"}>
              <BellIcon size={11} /> {shortTime(remindAt)}
              {todo.remindRepeat && todo.remindRepeat !== "none" && ` · ${repeatLabel(todo.remindRepeat, (k, f, v) => t(k, { ...v, defaultValue: f }))}`}
            </span>
          )}
          {row.children > 0 && (
            <span data-todo-children="" className={row.doneChildren === row.children ? "text-bamboo" : "text-ink-faint"}>
              {row.doneChildren}/{row.children}
            </span>
          )}
          {todo.done && parseTime(todo.completedAt) && <span className="text-ink-faint">{shortTime(parseTime(todo.completedAt)!, false)}</span>}
        </div>
        {overdueActions && (
          <div className="mt-1 flex gap-2 text-11">
            <button type="button" data-todo-to-today="" onClick={() => on.onAddToToday(todo)} className="text-bamboo">
              {t("todo.addToToday", { defaultValue: "添加到今日" })}
            </button>
            <button type="button" data-todo-dismiss-today="" onClick={() => on.onDismissToday(todo)} className="text-ink-faint">
              {t("common.cancel", { defaultValue: "取消" })}
            </button>
          </div>
        )}
      </div>
      {foldButton && selected === undefined && row.children > 0 && (
        <button
          type="button"
          data-todo-fold=""
          title={row.folded ? t("todo.expandSubtasks", { defaultValue: "展开子待办" }) : t("todo.collapseSubtasks", { defaultValue: "收起子待办" })}
          onClick={() => on.onFold(todo)}
          className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-ink-faint hover:bg-paper-deep/60"
        >
          <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.2" aria-hidden className={row.folded ? "-rotate-90" : ""}>
            <path d="m6 9 6 6 6-6" />
          </svg>
        </button>
      )}
      {selected !== undefined && <SelectionCircle selected={selected} scale={0.7} />}
    </div>
  );
});
