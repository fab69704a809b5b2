// Note records for tests: every field filled, overridable per case.
import type { NoteMetadata } from "../lib/noteTypes";

export function note(id: string, fields: Partial<NoteMetadata> = {}): NoteMetadata {
  return {
    id,
    title: id,
    fileName: `${id}.md`,
    category: "",
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    wordCount: 0,
    preview: "",
    manualOrder: 0,
    pinned: false,
    parentId: null,
    format: "html",
    ...fields,
  };
}
