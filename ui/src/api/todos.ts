// The todo commands and the reminder notification layer. Each wrapper forwards
// its camelCase arguments and never catches; callers show failures.

import { invoke, notification } from "../bridge";
import { playDeleteSound } from "../lib/sounds";
import { nextRepeatInstance, type TodoItem, type UpdateTodoRequest } from "../lib/todoDates";
import type { ReminderAlert } from "../lib/reminders";

export type { TodoItem, UpdateTodoRequest } from "../lib/todoDates";

export const listTodos = () => invoke<TodoItem[]>("todos_list");
export const addTodo = (text: string, parentId: string | null = null, date: string | null = null) =>
  invoke<TodoItem>("todos_add", { text, parentId, date });
export const updateTodo = (id: string, request: UpdateTodoRequest) => invoke<TodoItem>("todos_update", { id, request });
export const reorderTodos = (ids: string[]) => invoke<void>("todos_reorder", { ids });
export function deleteTodo(id: string): Promise<void> {
  playDeleteSound();
  return invoke<void>("todos_delete", { id });
}

/**
 * Adds the next instance of a repeating todo just marked done. The instance is
 * only kept whole: when its rule cannot be written, the half-made todo is deleted
 * again and the error is thrown, so the caller shows it and the series is not
 * silently cut. Resolves to the new id, or null when nothing was due.
 */
export async function createNextRepeatInstance(todo: TodoItem, todos: readonly TodoItem[]): Promise<string | null> {
  const next = nextRepeatInstance(todo, todos);
  if (!next) return null;
  const created = await addTodo(todo.text, todo.parentId ?? null, next.date);
  try {
    await updateTodo(created.id, next.request);
  } catch (error) {
    await invoke<void>("todos_delete", { id: created.id }).catch(() => undefined);
    throw error;
  }
  return created.id;
}

// Reminder windows and sound (host side of the reminder pop-up and picker).
export const reminderPopupShow = (alerts: ReminderAlert[]) => invoke<void>("reminder_popup_show", { alerts });
export const reminderPopupAlerts = () => invoke<ReminderAlert[]>("reminder_popup_alerts");
export const reminderPopupClose = () => invoke<void>("reminder_popup_close");
export const reminderPlaySound = () => invoke<void>("reminder_play_sound");
export const openReminderPicker = (todoId: string) => invoke<void>("open_reminder_picker", { todoId });
export const fitReminderPicker = (height: number) => invoke<void>("fit_reminder_picker", { height });
export const toggleTodoTileWindow = () => invoke<boolean>("toggle_todo_tile_window", { bounds: null });
export const openCalendarTodoEditor = (date: string, todoId: string | null, endDate: string | null) =>
  invoke<void>("open_calendar_todo_editor", { date, todoId, endDate });

// System notifications. The desktop notification service shows a notification at
// once and cannot hold one for a later time, so no future reminder is handed to it
// (nothing to schedule, nothing to cancel): the scheduler's own check and the
// pop-up window are what remind. Permission is asked once when a reminder is set.
let permissionAsked = false;

export async function ensureNotificationPermission(): Promise<boolean> {
  try {
    if (await notification.isPermissionGranted()) return true;
    if (permissionAsked) return false;
    permissionAsked = true;
    return (await notification.requestPermission()) === "granted";
  } catch {
    return false;
  }
}

export async function prepareReminderNotifications(): Promise<void> {
  await ensureNotificationPermission();
}

