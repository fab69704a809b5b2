import { ViewFrame } from "./ViewFrame";

export function CalendarWindow() {
  return <ViewFrame view="calendar" />;
}
