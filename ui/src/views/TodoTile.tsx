import { ViewFrame } from "./ViewFrame";

export function TodoTile() {
  return <ViewFrame view="tile-todo" />;
}
