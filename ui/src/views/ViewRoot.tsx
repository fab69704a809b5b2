// The surface of each window's view. The main window is in the page's first chunk
// of script; every other view is a chunk of its own, which the boot fetches before
// the first render (preloadView), so the main window starts without their script.

import { preloadable } from "../components/preloadable";
import type { ViewParams } from "../lib/viewParams";
import { MainWindowEntry } from "./MainWindowEntry";

const notepad = preloadable(() => import("./NotepadSurface").then((m) => m.NotepadSurface));
const reminder = preloadable(() => import("./ReminderPopup").then((m) => m.ReminderPopup));
const reminderPicker = preloadable(() => import("./ReminderPicker").then((m) => m.ReminderPicker));
const noteTile = preloadable(() => import("./NoteTile").then((m) => m.NoteTile));
const todoTile = preloadable(() => import("./TodoTile").then((m) => m.TodoTile));
const calendar = preloadable(() => import("./CalendarWindow").then((m) => m.CalendarWindow));
const todoEditor = preloadable(() => import("./CalendarTodoEditorWindow").then((m) => m.CalendarTodoEditorWindow));

const Notepad = notepad.Component;
const Reminder = reminder.Component;
const ReminderPicker = reminderPicker.Component;
const NoteTile = noteTile.Component;
const TodoTile = todoTile.Component;
const Calendar = calendar.Component;
const TodoEditor = todoEditor.Component;

function chunkOf(params: ViewParams) {
  switch (params.view) {
    case "notepad":
      return notepad;
    case "reminder":
      return reminder;
    case "reminder-picker":
      return reminderPicker;
    case "tile":
      return "todo" in params ? todoTile : noteTile;
    case "calendar":
      return calendar;
    case "todo-editor":
      return todoEditor;
    case "main":
      return null;
  }
}

/** Fetches the script of the window's view (nothing for the main window); resolves once it is there. */
export async function preloadView(params: ViewParams): Promise<void> {
  await chunkOf(params)?.load();
}

/** The surface of the window's view; a window never changes its view. */
export function ViewRoot({ params }: { params: ViewParams }) {
  switch (params.view) {
    case "notepad":
      return <Notepad initialNoteId={params.noteId} />;
    case "reminder":
      return <Reminder />;
    case "reminder-picker":
      return <ReminderPicker todoId={params.todoId} />;
    case "tile":
      return "todo" in params ? <TodoTile /> : <NoteTile noteId={params.noteId} edit={params.edit === true} />;
    case "calendar":
      return <Calendar />;
    case "todo-editor":
      return <TodoEditor date={params.date} todoId={params.todoId} endDate={params.endDate} />;
    case "main":
      return <MainWindowEntry />;
  }
}
