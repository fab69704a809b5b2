import { ViewFrame } from "./ViewFrame";

export function ReminderPicker({ todoId }: { todoId?: string }) {
  return <ViewFrame view="reminder-picker" subject={todoId} />;
}
