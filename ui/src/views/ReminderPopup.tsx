import { ViewFrame } from "./ViewFrame";

export function ReminderPopup() {
  return <ViewFrame view="reminder" />;
}
