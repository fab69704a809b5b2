// The first-run guide note: created once per installation, and rewritten once when an
// older guide with the same title is found.

import { notesCreate, notesList, notesUpdate } from "../../api/commands";
import { buildSyncGuideHtml } from "../../lib/syncGuide";
import { readString, STORAGE_KEYS, writeString } from "../../lib/storage";

const GUIDE_TITLE = "云端同步说明";
let guideStarted = false;

/** Creates the guide note unless this installation already has it. */
export async function ensureGuideNote(): Promise<void> {
  if (readString(STORAGE_KEYS.onboardNote) || guideStarted) return;
  guideStarted = true;
  try {
    const notes = await notesList();
    const existing = notes.find((n) => n.title === GUIDE_TITLE);
    if (existing) {
      writeString(STORAGE_KEYS.onboardNote, "1");
      if (!readString(STORAGE_KEYS.syncGuideFixed)) {
        try {
          await notesUpdate(existing.id, { title: GUIDE_TITLE, content: buildSyncGuideHtml(), category: existing.category || "" });
          writeString(STORAGE_KEYS.syncGuideFixed, "1");
        } catch {
          // rewritten on a later start
        }
      }
      return;
    }
    await notesCreate({ title: GUIDE_TITLE, content: buildSyncGuideHtml(), category: "" });
    writeString(STORAGE_KEYS.onboardNote, "1");
    writeString(STORAGE_KEYS.syncGuideFixed, "1");
  } catch {
    guideStarted = false;
  }
}
