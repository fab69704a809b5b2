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
  // Every target is read afresh, also one for the todo already shown: the todo may have
  // changed since (in another window, by a sync), and its form starts over from what is stored.
  const [target, setTarget] = useState<{ id: string | null; seq: number }>({ id: initialId ?? null, seq: 0 });
  const todoId = target.id;
  const [state, setState] = useState<{ id: string | null; todo: TodoItem | null } | null>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const close = () => void currentWindow.close().catch(() => undefined);

  useEffect(() => {
    const off = listen<string | null>("reminder-picker-target", (id) =>
      setTarget((was) => ({ id: typeof id === "string" ? id : null, seq: was.seq + 1 })),
    );
    return () => void off.then((f) => f()).catch(() => undefined);
  }, []);
  useEffect(() => {
    let live = true;
    const id = target.id;
    setState(null);
    listTodos().then(
      (list) => live && setState({ id, todo: list.find((x) => x.id === id) ?? null }),
      () => live && setState({ id, todo: null }),
    );
    return () => {
      live = false;
    };
  }, [target]);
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
          key={`${todo.id}/${target.seq}`}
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
