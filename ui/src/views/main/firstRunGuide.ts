// The first-run guide note: created once for a data directory. The data itself is the
// mark: a note of that title in the list or in the application trash means the guide
// was made (a new computer or cleared web view storage finds it there), and a note the
// user has is never rewritten by it.

import { notesCreate, notesList, notesTrashList } from "../../api/commands";
import type { NoteMetadata } from "../../lib/noteTypes";
import { buildSyncGuideHtml } from "../../lib/syncGuide";
import { readString, STORAGE_KEYS, writeString } from "../../lib/storage";

const GUIDE_TITLE = "云端同步说明";
let guideStarted = false;

/**
 * Creates the guide note unless the data directory already has (or had) it.
 * `listed` is the note list the window has just read, when it has one; else the
 * list is read here.
 */
export async function ensureGuideNote(listed?: readonly NoteMetadata[]): Promise<void> {
  if (readString(STORAGE_KEYS.onboardNote) || guideStarted) return;
  guideStarted = true;
  try {
    const [notes, trash] = await Promise.all([listed ?? notesList(), notesTrashList()]);
    const made = notes.some((n) => n.title === GUIDE_TITLE) || trash.some((entry) => entry.note.title === GUIDE_TITLE);
    if (!made) await notesCreate({ title: GUIDE_TITLE, content: buildSyncGuideHtml(), category: "" });
    writeString(STORAGE_KEYS.onboardNote, "1");
  } catch {
    guideStarted = false;
  }
}
