import { NotepadSurface } from "./NotepadSurface";

/** A note tile: the notepad surface started as the note's card. */
export function NoteTile({ noteId, edit = false }: { noteId?: string; edit?: boolean }) {
  return <NotepadSurface initialNoteId={noteId} initialMode="tile" startEditing={edit} />;
}
