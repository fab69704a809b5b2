// The reminder picker window: the exact reminder dialog for one todo, the window
// following the card's height.

import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { fitReminderPicker, listTodos, prepareReminderNotifications, updateTodo, type TodoItem } from "../api/todos";
import { currentWindow, listen } from "../bridge";
import { ReminderDialog } from "../components/todos/ReminderDialog";
import { fitPickerHeight } from "../lib/reminders";
import { ViewFrame } from "./ViewFrame";

export function ReminderPicker({ todoId: initialId }: { todoId?: string }) {
  const { t } = useTranslation();
  const [todoId, setTodoId] = useState(initialId ?? null);
  const [state, setState] = useState<{ id: string | null; todo: TodoItem | null } | null>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const close = () => void currentWindow.close().catch(() => undefined);

  useEffect(() => {
    const off = listen<string | null>("reminder-picker-target", (id) => setTodoId(typeof id === "string" ? id : null));
    return () => void off.then((f) => f()).catch(() => undefined);
  }, []);
  useEffect(() => {
    let live = true;
    setState(null);
    listTodos().then(
      (list) => live && setState({ id: todoId, todo: list.find((x) => x.id === todoId) ?? null }),
      () => live && setState({ id: todoId, todo: null }),
    );
    return () => {
      live = false;
    };
  }, [todoId]);
  useEffect(() => {
    const card = cardRef.current;
    if (!card || typeof ResizeObserver === "undefined") return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => void fitReminderPicker(fitPickerHeight(card.getBoundingClientRect().height)).catch(() => undefined));
    });
    observer.observe(card);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [state]);

  if (!state) return <ViewFrame view="reminder-picker" subject={todoId ?? undefined} className="bg-transparent" />;
  const todo = state.todo;
  return (
    <ViewFrame view="reminder-picker" subject={todoId ?? undefined} className="bg-transparent">
      <div className="h-full overflow-y-auto">
      {todo ? (
        <ReminderDialog
          key={todo.id}
          bare
          cardRef={cardRef}
          todoText={todo.text}
          initial={todo.remindAt}
          initialRepeat={todo.remindRepeat}
          onCancel={close}
          onConfirm={(time, rule) => {
            void prepareReminderNotifications();
            void updateTodo(todo.id, { remindAt: time, remindRepeat: rule })
              .catch(() => undefined)
              .finally(close);
          }}
          onClear={() => void updateTodo(todo.id, { remindAt: "", remindRepeat: "none" }).catch(() => undefined).finally(close)}
        />
      ) : (
        <div ref={cardRef} data-reminder-picker-gone="" className="m-3 rounded-2xl bg-cloud p-4 text-13 text-ink shadow">
          {t("reminder.gone", { defaultValue: "这条待办已经不在了" })}
          <div className="mt-3 flex justify-end">
            <button type="button" onClick={close} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white">
              {t("common.close", { defaultValue: "关闭" })}
            </button>
          </div>
        </div>
      )}
      </div>
    </ViewFrame>
  );
}
