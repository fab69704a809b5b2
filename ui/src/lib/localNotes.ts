// The window's own saves ahead of the host's list: a saved, created or opened note's
// answer is shown at once, and a re-list that was read before that answer came back
// must not take the note back to what it was.

import { replaceOrAddNote } from "./noteFilter";
import type { NoteMetadata } from "./noteTypes";

/**
 * The entries this window put into its list from the host's answers, each with the
 * moment it was put in. A re-list takes `mark()` before it asks the host; merging its
 * answer keeps the entries put in after that mark whose change the list may lack.
 * Re-lists run one after another (their marks never go back). Single-threaded.
 */
export class LocalNoteEntries {
  private serial = 0;
  private readonly entries = new Map<string, { entry: NoteMetadata; serial: number }>();

  /** The moment a re-list starts asking the host. */
  mark(): number {
    return this.serial;
  }

  /** An entry taken from the host's answer to this window. */
  record(entry: NoteMetadata): void {
    this.entries.set(entry.id, { entry, serial: ++this.serial });
  }

  /** The note is gone (this window deleted it): a late re-list must not bring it back. */
  forget(id: string): void {
    this.entries.delete(id);
  }

  /**
   * The listed notes, asked for at `mark`, with the entries recorded after it that
   * are newer than the listed ones (or missing from them) in their place. Entries
   * recorded before the mark are in the list already and are dropped.
   */
  merge(listed: readonly NoteMetadata[], mark: number): readonly NoteMetadata[] {
    let out = listed;
    for (const [id, { entry, serial }] of this.entries) {
      if (serial <= mark) {
        this.entries.delete(id);
        continue;
      }
      const shown = out.find((n) => n.id === id);
      if (shown !== undefined && shown.updatedAt >= entry.updatedAt) continue;
      out = replaceOrAddNote(out, entry);
    }
    return out;
  }
}
