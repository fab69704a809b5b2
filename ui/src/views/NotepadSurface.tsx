import { ViewFrame } from "./ViewFrame";

export function NotepadSurface({ initialNoteId }: { initialNoteId?: string }) {
  return <ViewFrame view="notepad" subject={initialNoteId} />;
}
