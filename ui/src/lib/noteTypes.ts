// The note records as the host sends them (camelCase JSON of the notes store).

export type NoteFormat = "html" | "markdown";

/** The format a note is edited in: anything but "markdown" is rich text. */
export const noteFormatOf = (note: { format?: string | null }): NoteFormat => (note.format === "markdown" ? "markdown" : "html");

export interface NoteMetadata {
  id: string;
  title: string;
  fileName: string;
  /** "" for a note without category. */
  category: string;
  createdAt: string;
  updatedAt: string;
  wordCount: number;
  preview: string;
  manualOrder: number;
  pinned: boolean;
  parentId: string | null;
  format: NoteFormat;
}

export interface NoteContent extends NoteMetadata {
  content: string;
}

export interface SaveNoteRequest {
  title: string;
  content: string;
  category: string;
  format?: NoteFormat;
}

export interface TrashEntry {
  note: NoteMetadata;
  deletedAt: string;
  trashFileName: string;
  hasImages: boolean;
}
