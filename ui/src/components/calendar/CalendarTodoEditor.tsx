// The form of the calendar todo editor: one todo with its date range, colour,
// reminder time and subtasks, created or saved in the requests it takes.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { addTodo, deleteTodo, listTodos, updateTodo, type TodoItem, type UpdateTodoRequest } from "../../api/todos";
import { DEFAULT_TODO_COLOR } from "../../lib/calendarLayout";
import { formatError } from "../../lib/errors";
import { reminderTime } from "../../lib/reminders";
import { parseDateKey, parseTime } from "../../lib/todoDates";
import { showToast } from "../../lib/toast";
import { CalendarDatePicker } from "./CalendarDatePicker";
import { named } from "./named";
import { isComposingKey } from "../../lib/input";

export const todoColorPalette = ["#10b981", "#ef4444", "#f59e0b", "#d9a400", "#0891b2", "#3b82f6", "#8b5cf6"] as const;
const SAVE_GUARD_MS = 700;
const two = (n: number) => String(n).padStart(2, "0");
const lastTwoDigits = (text: string, max: number) => {
  const digits = text.replace(/\D/g, "").slice(-2);
  if (digits === "") return "0";
  return String(Math.min(max, Number(digits)));
};

interface SubtaskRow {
  key: number;
  id: string | null;
  text: string;
}

export interface CalendarTodoEditorProps {
  date: string;
  todo: TodoItem | null;
  /** Direct children of the edited todo. */
  subtasks: readonly TodoItem[];
  spanEnd: string | null;
  onDone(): void;
  onCancel(): void;
}

export function CalendarTodoEditor({ date, todo, subtasks, spanEnd, onDone, onCancel }: CalendarTodoEditorProps) {
  const { t } = useTranslation();
  const createdAt = useRef(performance.now());
  const textRef = useRef<HTMLTextAreaElement>(null);
  const hourRef = useRef<HTMLInputElement>(null);
  const nextKey = useRef(0);
  const remindAt = parseTime(todo?.remindAt);
  const timeBase = remindAt ?? new Date();
  const [text, setText] = useState(todo?.text ?? "");
  const startedOn = todo?.date || date;
  const [start, setStart] = useState(startedOn);
  const [end, setEnd] = useState(todo?.endDate || spanEnd || todo?.date || date);
  const [color, setColor] = useState(todo?.color || DEFAULT_TODO_COLOR);
  const [remind, setRemindState] = useState(!!todo?.remindAt);
  const [time, setTimeState] = useState({ h: two(timeBase.getHours()), m: two(timeBase.getMinutes()), s: two(timeBase.getSeconds()) });
  // The reminder is sent only once the user changed its switch, its time or the start
  // date: re-sending an unchanged one would make a reminder that already fired due again.
  const [reminderTouched, setReminderTouched] = useState(false);
  const setRemind = (on: boolean) => {
    setReminderTouched(true);
    setRemindState(on);
  };
  const setTime: typeof setTimeState = (next) => {
    setReminderTouched(true);
    setTimeState(next);
  };
  const [rows, setRows] = useState<SubtaskRow[]>(() => subtasks.map((s) => ({ key: nextKey.current++, id: s.id, text: s.text })));
  const [saving, setSaving] = useState(false);
  const [focusRow, setFocusRow] = useState<number | null>(null);
  // What was already saved when a later request failed: a retry continues from there.
  const savedId = useRef<string | null>(todo?.id ?? null);
  // The subtasks that are or were rows of this form: the only ones a save may delete.
  const ownChildren = useRef(new Set(subtasks.map((s) => s.id)));

  const focusText = () => {
    const area = textRef.current;
    if (!area) return;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  };
  useEffect(() => {
    focusText();
    const frame = requestAnimationFrame(() => {
      if (document.activeElement !== textRef.current) focusText();
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  // The reminder is on the start date at the time entered, so moving the todo moves it too.
  const remindText = () => {
    if (!remind) return "";
    const d = parseDateKey(start);
    return reminderTime(d.getFullYear(), d.getMonth() + 1, d.getDate(), Number(time.h) || 0, Number(time.m) || 0, Number(time.s) || 0, remindAt?.toISOString());
  };
  /** The reminder time to send for an edit, or undefined when the reminder stays as it is. */
  const changedReminder = (): string | undefined => {
    if (!reminderTouched && start === startedOn) return undefined;
    const sent = remindText();
    if (sent === "") return remindAt ? "" : undefined;
    const sameSecond = remindAt !== null && Math.floor(remindAt.getTime() / 1000) === Math.floor(Date.parse(sent) / 1000);
    return sameSecond ? undefined : sent;
  };

  const save = async () => {
    if (saving || performance.now() - createdAt.current < SAVE_GUARD_MS) return;
    const trimmed = text.trim();
    if (trimmed === "") {
      focusText();
      return;
    }
    setSaving(true);
    const endSent = end > start ? end : "";
    try {
      if (savedId.current && todo) {
        // Only what the form changed is sent: a field left as it was must not take back an
        // edit that another window (the main window's list, a tile) made meanwhile.
        const request: UpdateTodoRequest = {};
        if (trimmed !== todo.text) request.text = trimmed;
        if (start !== todo.date) request.date = start;
        if (endSent !== (todo.endDate ?? "")) request.endDate = endSent;
        if (color !== (todo.color || DEFAULT_TODO_COLOR)) request.color = color;
        const remindSent = changedReminder();
        if (remindSent !== undefined) request.remindAt = remindSent;
        await updateTodo(todo.id, request);
        const all = await listTodos();
        // Only the subtasks that were rows of this form and that the user removed go: one
        // added meanwhile (in another window, or by a sync) was never a row here.
        const kept = new Set(rows.map((r) => r.id).filter(Boolean));
        for (const child of all.filter((x) => x.parentId === todo.id && ownChildren.current.has(x.id) && !kept.has(x.id))) await deleteTodo(child.id);
        for (const row of rows) {
          const rowText = row.text.trim();
          if (rowText === "") continue;
          if (row.id) {
            if (rowText !== subtasks.find((sub) => sub.id === row.id)?.text) await updateTodo(row.id, { text: rowText });
          } else {
            const added = await addTodo(rowText, todo.id, start);
            ownChildren.current.add(added.id);
            setRows((list) => list.map((r) => (r.key === row.key ? { ...r, id: added.id } : r)));
            row.id = added.id;
          }
        }
      } else {
        const created = savedId.current ? { id: savedId.current } : await addTodo(trimmed, null, start);
        savedId.current = created.id;
        const request: UpdateTodoRequest = { endDate: endSent, color };
        if (remind) request.remindAt = remindText();
        await updateTodo(created.id, request);
        for (const row of rows) {
          const rowText = row.text.trim();
          if (rowText === "" || row.id) continue;
          const added = await addTodo(rowText, created.id, start);
          row.id = added.id;
          setRows((list) => list.map((r) => (r.key === row.key ? { ...r, id: added.id } : r)));
        }
      }
      onDone();
    } catch (error) {
      showToast(formatError(error), "error");
    } finally {
      setSaving(false);
    }
  };

  const field = (key: "h" | "m" | "s", label: string, max: number, ref?: React.Ref<HTMLInputElement>) => (
    <input
      ref={ref}
      aria-label={label}
      data-editor-time={key}
      value={time[key]}
      onChange={(e) => setTime((v) => ({ ...v, [key]: lastTwoDigits(e.target.value, max) }))}
      className="h-8 w-10 rounded-lg border border-paper-deep bg-card text-center text-13"
    />
  );

  return (
    <div
      data-todo-editor={todo ? "edit" : "new"}
      className="flex h-full flex-col gap-2 p-3"
      onKeyDown={(e) => {
        if (e.key === "Escape" && !isComposingKey(e.nativeEvent)) onCancel();
      }}
    >
      <div className="flex items-center gap-1.5 text-12 text-ink-soft">
        {t("editor.date", { defaultValue: "日期" })}
        <CalendarDatePicker
          value={start}
          dataAttr="data-editor-start"
          ariaLabel={t("editor.date", { defaultValue: "日期" })}
          onChange={(key) => {
            setStart(key);
            if (key > end) setEnd(key);
          }}
        />
        →
        <CalendarDatePicker value={end} min={start} dataAttr="data-editor-end" ariaLabel={t("editor.endDate", { defaultValue: "结束日期" })} onChange={setEnd} />
      </div>
      <textarea
        ref={textRef}
        data-editor-text=""
        value={text}
        placeholder={t("editor.textPlaceholder", { defaultValue: "待办内容" })}
        onChange={(e) => setText(e.target.value)}
        className="min-h-[64px] flex-1 resize-none rounded-lg border border-paper-deep bg-card p-2 text-13"
      />
      <div className="flex gap-2">
        {todoColorPalette.map((c) => (
          <button
            key={c}
            type="button"
            title={c}
            data-editor-color={c}
            onClick={() => setColor(c)}
            className={`h-5 w-5 rounded-full ${color === c ? "scale-110 ring-2 ring-white ring-offset-2 ring-offset-[var(--color-bamboo)]" : ""}`}
            style={{ background: c }}
          />
        ))}
      </div>
      <div className="flex items-center gap-1.5 text-12">
        <label className="flex items-center gap-1.5">
          <input
            type="checkbox"
            data-editor-remind=""
            checked={remind}
            onChange={(e) => {
              setRemind(e.target.checked);
              requestAnimationFrame(() => (e.target.checked ? hourRef.current?.focus() : focusText()));
            }}
          />
          {t("editor.remind", { defaultValue: "设置提醒" })}
        </label>
        {remind && (
          <>
            {field("h", t("reminder.hour", { defaultValue: "时" }), 23, hourRef)}:{field("m", t("reminder.minute", { defaultValue: "分" }), 59)}:
            {field("s", t("reminder.second", { defaultValue: "秒" }), 59)}
          </>
        )}
      </div>
      <div className="flex items-center justify-between text-12 text-ink-soft">
        {t("editor.subtasks", { defaultValue: "子待办" })}
        <button
          type="button"
          data-editor-add-subtask=""
          className="text-bamboo"
          onClick={() => {
            const key = nextKey.current++;
            setRows((list) => [...list, { key, id: null, text: "" }]);
            setFocusRow(key);
          }}
        >
          {t("editor.addSubtask", { defaultValue: "+ 添加子待办" })}
        </button>
      </div>
      <div className="flex max-h-[160px] flex-col gap-1 overflow-y-auto">
        {rows.map((row) => (
          <div key={row.key} className="flex gap-1">
            <input
              autoFocus={focusRow === row.key}
              data-editor-subtask=""
              value={row.text}
              placeholder={t("editor.subtaskPlaceholder", { defaultValue: "子待办内容" })}
              onChange={(e) => setRows((list) => list.map((r) => (r.key === row.key ? { ...r, text: e.target.value } : r)))}
              className="h-8 min-w-0 flex-1 rounded-lg border border-paper-deep bg-card px-2 text-12"
            />
            <button type="button" {...named(t("editor.remove", { defaultValue: "删除" }))} onClick={() => setRows((list) => list.filter((r) => r.key !== row.key))}>
              ×
            </button>
          </div>
        ))}
      </div>
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1 text-12 text-ink-soft">
          {t("common.cancel", { defaultValue: "取消" })}
        </button>
        <button type="button" data-editor-save="" disabled={saving} onClick={() => void save()} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white disabled:opacity-40">
          {t("common.confirm", { defaultValue: "确定" })}
        </button>
      </div>
    </div>
  );
}
