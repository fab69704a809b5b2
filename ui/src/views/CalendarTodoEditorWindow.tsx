import { ViewFrame } from "./ViewFrame";

export function CalendarTodoEditorWindow({ date }: { date?: string }) {
  return <ViewFrame view="todo-editor" subject={date} />;
}
