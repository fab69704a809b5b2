import { ViewFrame } from "./ViewFrame";

export function NoteTile({ noteId }: { noteId?: string }) {
  return <ViewFrame view="tile" subject={noteId} />;
}
