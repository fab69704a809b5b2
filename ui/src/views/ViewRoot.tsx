import type { ViewParams } from "../lib/viewParams";
import { CalendarTodoEditorWindow } from "./CalendarTodoEditorWindow";
import { CalendarWindow } from "./CalendarWindow";
import { MainWindow } from "./MainWindow";
import { NotepadSurface } from "./NotepadSurface";
import { NoteTile } from "./NoteTile";
import { ReminderPicker } from "./ReminderPicker";
import { ReminderPopup } from "./ReminderPopup";
import { TodoTile } from "./TodoTile";

/** The surface of the window's view; a window never changes its view. */
export function ViewRoot({ params }: { params: ViewParams }) {
  switch (params.view) {
    case "notepad":
      return <NotepadSurface initialNoteId={params.noteId} />;
    case "reminder":
      return <ReminderPopup />;
    case "reminder-picker":
      return <ReminderPicker todoId={params.todoId} />;
    case "tile":
      return "todo" in params ? <TodoTile /> : <NoteTile noteId={params.noteId} edit={params.edit === true} />;
    case "calendar":
      return <CalendarWindow />;
    case "todo-editor":
      return <CalendarTodoEditorWindow date={params.date} todoId={params.todoId} endDate={params.endDate} />;
    case "main":
      return <MainWindow />;
  }
}
