// A day's (or a selected range's) todos in a movable dialog: done, edit, delete and
// reordering by dragging, and a button that creates a todo on the day.

import { useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import type { TodoItem } from "../../api/todos";
import { useDragReorder } from "../../hooks/useDragReorder";
import { DEFAULT_TODO_COLOR, lunarDayLabel } from "../../lib/calendarLayout";
import { parseDateKey } from "../../lib/todoDates";
import { useDialogFocus } from "./useDialogFocus";

export function DayDetail({
  day,
  range,
  entries,
  onClose,
  onCreate,
  onToggle,
  onEdit,
  onDelete,
  onReorder,
}: {
  day: string;
  range: readonly string[] | null;
  entries: TodoItem[];
  onClose(): void;
  onCreate(): void;
  onToggle(todo: TodoItem): void;
  onEdit(todo: TodoItem): void;
  onDelete(todo: TodoItem): void;
  onReorder(ids: string[]): void;
}) {
  const { t } = useTranslation();
  const label = lunarDayLabel(parseDateKey(day));
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const drag = useDragReorder({
    container: () => list,
    itemSelector: "[data-detail-id]",
    idAttribute: "data-detail-id",
    onCommit: (id, target) => {
      const ids = entries.map((e) => e.id).filter((x) => x !== id);
      const at = ids.indexOf(target.id);
      if (at < 0) return;
      ids.splice(target.after ? at + 1 : at, 0, id);
      onReorder(ids);
    },
  });
  const startMove = (e: ReactMouseEvent) => {
    if ((e.target as HTMLElement).closest("button")) return;
    const from = { x: e.clientX - offset.x, y: e.clientY - offset.y };
    const move = (ev: MouseEvent) => setOffset({ x: ev.clientX - from.x, y: ev.clientY - from.y });
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  const two = (k: string) => k.slice(5);
  const box = useDialogFocus(onClose);
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center" onMouseDown={onClose}>
      <div
        ref={box}
        role="dialog"
        tabIndex={-1}
        aria-label={range ? t("calendar.selectedDays", { count: range.length, defaultValue: "已选 {{count}} 天" }) : day}
        data-calendar-detail={day}
        className="flex max-h-[80vh] w-[320px] flex-col rounded-2xl border border-paper-deep bg-cloud shadow-xl"
        style={{ transform: `translate(${offset.x}px, ${offset.y}px)` }}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="flex cursor-move items-center gap-2 border-b border-paper-deep px-3 py-2" onMouseDown={startMove}>
          {range ? (
            <span className="text-13">
              {t("calendar.selectedDays", { count: range.length, defaultValue: "已选 {{count}} 天" })} {two(range[0])} ~ {two(range[range.length - 1])}
            </span>
          ) : (
            <span className="text-13">
              {day} <span className={label.tone === "festival" ? "text-bamboo" : "text-ink-faint"}>{label.fullLabel}</span>
            </span>
          )}
          <button type="button" data-calendar-detail-create="" onClick={onCreate} className="ml-auto rounded-lg bg-bamboo px-2 py-0.5 text-12 text-white">
            {t("calendar.create", { defaultValue: "创建待办" })}
          </button>
        </div>
        <div ref={setList} className="min-h-0 flex-1 overflow-y-auto p-2">
          {entries.length === 0 && <div className="py-6 text-center text-12 text-ink-faint">{t("calendar.emptyDay", { defaultValue: "这天没有待办" })}</div>}
          {entries.map((todo, i) => {
            const colour = todo.color || DEFAULT_TODO_COLOR;
            const sub = !!todo.parentId;
            return (
              <div
                key={`${todo.id}-${i}`}
                data-detail-id={todo.id}
                onPointerDown={(e) => {
                  if (!(e.target as HTMLElement).closest("button")) drag.start(e, todo.id);
                }}
                className={`mb-1 flex items-center gap-1 rounded-lg px-2 py-1 text-12 ${sub ? "ml-4 bg-paper-deep/40 text-ink" : "text-white"} ${drag.draggingId === todo.id ? "opacity-40" : ""}`}
                style={sub ? undefined : { background: colour }}
              >
                {sub && <span className="h-1.5 w-1.5 rounded-full" style={{ background: colour }} />}
                <span onClick={() => onToggle(todo)} className={`min-w-0 flex-1 truncate ${todo.done ? `line-through ${sub ? "text-ink-faint" : "text-white/70"}` : ""}`}>
                  {todo.text}
                </span>
                <button type="button" onClick={() => onToggle(todo)}>{todo.done ? t("calendar.undo", { defaultValue: "取消完成" }) : t("calendar.done", { defaultValue: "完成" })}</button>
                <button type="button" onClick={() => onEdit(todo)}>{t("calendar.edit", { defaultValue: "编辑" })}</button>
                <button type="button" onClick={() => onDelete(todo)}>{t("calendar.delete", { defaultValue: "删除" })}</button>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
