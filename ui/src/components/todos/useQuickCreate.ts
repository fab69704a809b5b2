// The quick-create card's state: the draft of a new todo (under a parent) with its
// chosen reminder, or in the compact layout the edit of a todo, kept apart from the
// draft. One submit at a time: an Enter or "完成" pressed meanwhile submits what the
// field holds once the first is done, and "完成" then closes the card.

import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { addTodo, prepareReminderNotifications, updateTodo, type TodoItem, type UpdateTodoRequest } from "../../api/todos";
import { reminderEdit } from "../../lib/reminders";
import { todayDateKey } from "../../lib/todoDates";

export type CardReminder = { time: string; rule: string } | null;

interface QuickCreateDeps {
  setTodos: Dispatch<SetStateAction<TodoItem[]>>;
  replace(updated: TodoItem): void;
  update(id: string, request: UpdateTodoRequest): Promise<void>;
  fail(error: unknown): void;
  /** Called when an edit opens, to bring the card at the top into view. */
  onEditOpened(): void;
}

export function useQuickCreate({ setTodos, replace, update, fail, onEditOpened }: QuickCreateDeps) {
  const [creating, setCreating] = useState<{ parentId: string | null; editId?: string } | null>(null);
  const [draft, setDraft] = useState("");
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const [draftReminder, setDraftReminder] = useState<CardReminder>(null);
  const draftReminderRef = useRef(draftReminder);
  draftReminderRef.current = draftReminder;
  const [edit, setEdit] = useState<{ todo: TodoItem; text: string; reminder: CardReminder } | null>(null);
  const editing = creating?.editId ? edit : null;
  const submitting = useRef<{ close: boolean; again: boolean } | null>(null);
  // The notification preparation runs once per panel.
  const prepared = useRef(false);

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
    onEditOpened();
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
  const submitOnce = async () => {
    if (editing) return submitEdit(editing);
    const sent = draftRef.current;
    const text = sent.trim();
    if (text === "") {
      if (submitting.current?.close) setCreating(null);
      return;
    }
    try {
      const created = await addTodo(text, creating?.parentId ?? null, todayDateKey());
      setTodos((list) => [...list, created]);
      const reminder = draftReminderRef.current;
      if (reminder) {
        await update(created.id, { remindAt: reminder.time, remindRepeat: reminder.rule });
        if (!prepared.current) {
          prepared.current = true;
          void prepareReminderNotifications();
        }
      }
      // What was typed while the add was on its way stays in the field.
      const rest = draftRef.current.startsWith(sent) ? draftRef.current.slice(sent.length) : draftRef.current;
      draftRef.current = rest;
      setDraft(rest);
      draftReminderRef.current = null;
      setDraftReminder(null);
      if (submitting.current?.close && rest.trim() === "") setCreating(null);
    } catch (error) {
      fail(error);
    }
  };
  const submit = async (close: boolean) => {
    if (submitting.current) {
      submitting.current.again = true;
      submitting.current.close ||= close;
      return;
    }
    const run = (submitting.current = { close, again: false });
    try {
      await submitOnce();
      // An Enter or "完成" pressed while the add was on its way submits what the field
      // holds now, instead of leaving it typed but never added.
      while (run.again && !editing) {
        run.again = false;
        await submitOnce();
      }
    } finally {
      submitting.current = null;
    }
  };

  return {
    creating,
    text: editing ? editing.text : draft,
    setText: (text: string) => (editing ? setEdit({ ...editing, text }) : setDraft(text)),
    reminder: editing ? editing.reminder : draftReminder,
    setReminder: (r: CardReminder) => (editing ? setEdit({ ...editing, reminder: r }) : setDraftReminder(r)),
    openCard,
    closeCard,
    openEdit,
    submit,
  };
}
