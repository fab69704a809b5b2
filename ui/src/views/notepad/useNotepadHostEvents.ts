// What a notepad or note tile hears from the host: `notepad:activate` (the pool hands
// this window out again as an empty pad), `notes-changed` and `sync://finished` (another
// window or a sync run changed notes: the list is read again, the shown note too unless
// it holds edits the store lacks; a shown note that is gone from the store is told to
// the surface) and the save hand-off of a quit or the update installer (a text that
// cannot be stored is kept as a draft first, and the answer names it).

import { useEffect, type RefObject } from "react";
import { notesGet, updateInstallPrepareReport } from "../../api/commands";
import { ownWindowLabel } from "../../api/surfaces";
import { listen } from "../../bridge";
import { formatError, isNoteGoneError } from "../../lib/errors";
import { holdsUnsavedText } from "../../lib/notepad";
import { keepDraftOnce, withDraft } from "../../session/noteDrafts";
import { commitOpenEdits } from "../../session/openEdits";
import type { NotepadSession } from "../../session/useNotepadSession";

export function useNotepadHostEvents(
  session: NotepadSession,
  label: RefObject<string | null>,
  /** This window was handed out again: it is shown as an empty pad. */
  onActivate: () => void,
  /** The shown note is gone from the store (deleted here or by a sync), and nothing typed is unstored. */
  onNoteGone: () => void,
) {
  const { applyNote, reloadList, save, unsavedText, latest, editRevision, lastSaveError, suppressList } = session;
  useEffect(() => {
    const notesChanged = () => {
      reloadList();
      // A note holding edits the store lacks (typed, or whose save failed) keeps them.
      const s = latest.current;
      if (!s.noteId || holdsUnsavedText(s)) return;
      const revisionAtStart = editRevision.current;
      const id = s.noteId;
      const untouched = () => {
        const now = latest.current;
        return now.noteId === id && !holdsUnsavedText(now) && editRevision.current === revisionAtStart;
      };
      notesGet(id).then(
        (note) => {
          if (untouched()) applyNote(note);
        },
        (error: unknown) => {
          if (isNoteGoneError(error) && untouched()) onNoteGone();
        },
      );
    };
    const stops = [
      listen<string>("notepad:activate", (target) => {
        if (!label.current || target !== label.current) return;
        suppressList.current = false;
        onActivate();
      }),
      listen("notes-changed", notesChanged),
      // A sync run rewrites notes without notes-changed.
      listen("sync://finished", notesChanged),
      listen<{ requestId: string }>("update://prepare-install", async (payload) => {
        const requestId = payload?.requestId;
        const windowLabel = await ownWindowLabel().catch(() => "notepad");
        let answer: { status: "ready" | "failed"; message?: string } = { status: "ready" };
        // A picture still on its way into the note is in it first.
        await commitOpenEdits();
        if (holdsUnsavedText(latest.current) && !(await save(false))) {
          // Kept before the answer, so that a quit the user ends anyway loses nothing.
          const draft = await keepDraftOnce(unsavedText());
          answer = { status: "failed", message: withDraft(formatError(lastSaveError.current), draft) };
        }
        try {
          await updateInstallPrepareReport(requestId, windowLabel, answer.status, answer.message);
        } catch (error) {
          void updateInstallPrepareReport(requestId, windowLabel, "failed", formatError(error)).catch(() => undefined);
        }
      }),
    ];
    return () => stops.forEach((stop) => void stop.then((unlisten) => unlisten?.()).catch(() => undefined));
  }, [applyNote, reloadList, save, unsavedText, latest, editRevision, lastSaveError, suppressList, label, onActivate, onNoteGone]);
}
