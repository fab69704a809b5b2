// The calendar todo editor window: follows the target the calendar sends and
// shows the form for it. A todo that no longer exists opens as a new todo for the
// day; a failure to read the todos is shown and never turns an edit into a copy.

import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listTodos, type TodoItem } from "../api/todos";
import { currentWindow, listen } from "../bridge";
import { CalendarTodoEditor } from "../components/calendar/CalendarTodoEditor";
import { formatError } from "../lib/errors";
import { todayDateKey } from "../lib/todoDates";
import { ViewFrame } from "./ViewFrame";

interface Target {
  date: string;
  todoId: string | null;
  endDate: string | null;
}

type Loaded = { kind: "ready"; todo: TodoItem | null; subtasks: TodoItem[] } | { kind: "failed"; error: unknown } | { kind: "loading" };

export function CalendarTodoEditorWindow({ date, todoId, endDate }: { date?: string; todoId?: string; endDate?: string }) {
  const { t } = useTranslation();
  const [target, setTarget] = useState<Target>({ date: date || todayDateKey(), todoId: todoId ?? null, endDate: endDate ?? null });
  const [loaded, setLoaded] = useState<Loaded>({ kind: "loading" });
  const [attempt, setAttempt] = useState(0);
  const close = useCallback(() => void currentWindow.close().catch(() => undefined), []);

  useEffect(() => {
    const off = listen<Partial<Target>>("calendar-editor-target", (p) => {
      const next = { date: p?.date || todayDateKey(), todoId: p?.todoId ?? null, endDate: p?.endDate ?? null };
      // The same day, todo and range again keeps the form and what was typed in it.
      setTarget((now) => (now.date === next.date && now.todoId === next.todoId && now.endDate === next.endDate ? now : next));
    });
    return () => void off.then((f) => f()).catch(() => undefined);
  }, []);
  useEffect(() => {
    if (!target.todoId) {
      setLoaded({ kind: "ready", todo: null, subtasks: [] });
      return;
    }
    let live = true;
    setLoaded({ kind: "loading" });
    listTodos().then(
      (list) => {
        if (!live) return;
        const todo = list.find((x) => x.id === target.todoId) ?? null;
        setLoaded({ kind: "ready", todo, subtasks: todo ? list.filter((x) => x.parentId === todo.id) : [] });
      },
      (error) => live && setLoaded({ kind: "failed", error }),
    );
    return () => {
      live = false;
    };
  }, [target, attempt]);

  const formKey = `${target.date}|${target.todoId ?? ""}|${target.endDate ?? ""}|${attempt}`;
  // A save still running when the calendar points the editor elsewhere ends after its form
  // is gone: the window then stays open on the form now shown.
  const shownForm = useRef(formKey);
  shownForm.current = formKey;
  const doneWith = useCallback(
    (form: string) => () => {
      if (shownForm.current === form) close();
    },
    [close],
  );
  return (
    <ViewFrame view="todo-editor" subject={target.date} className="bg-transparent p-2">
      <div
        data-todo-editor-card=""
        className="h-full rounded-2xl border border-paper-deep bg-paper shadow-lg"
        onMouseDown={(e) => {
          if (e.button === 0 && !(e.target as HTMLElement).closest("button, input, textarea")) void currentWindow.startDragging().catch(() => undefined);
        }}
      >
        {loaded.kind === "ready" && (
          <CalendarTodoEditor key={formKey} date={target.date} todo={loaded.todo} subtasks={loaded.subtasks} spanEnd={target.endDate} onDone={doneWith(formKey)} onCancel={close} />
        )}
        {loaded.kind === "failed" && (
          <div data-todo-editor-error="" className="flex h-full flex-col items-center justify-center gap-3 p-4 text-center text-13 text-ink">
            <p>{t("editor.readFailed", { defaultValue: "读取待办失败" })}</p>
            <p className="text-12 text-red-600">{formatError(loaded.error)}</p>
            <div className="flex gap-2">
              <button type="button" onClick={close} className="rounded-lg px-3 py-1 text-12 text-ink-soft">
                {t("common.close", { defaultValue: "关闭" })}
              </button>
              <button type="button" data-todo-editor-retry="" onClick={() => setAttempt((a) => a + 1)} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white">
                {t("editor.retry", { defaultValue: "重试" })}
              </button>
            </div>
          </div>
        )}
      </div>
    </ViewFrame>
  );
}
