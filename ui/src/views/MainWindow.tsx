import { ViewFrame } from "./ViewFrame";

export function MainWindow() {
  return <ViewFrame view="main" />;
}
