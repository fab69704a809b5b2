// The host events the main window follows: notes changed in another window, a finished
// sync, notes and files to open, the about panel, failed shortcut registrations (also
// the start-up's, which the host kept until these listeners were there); and the list
// read again when the window gains focus.

import { useEffect } from "react";
import { reconcileUiPrefs } from "../../api/prefsMirror";
import { takeStartupEvents } from "../../api/mainWindow";
import { deliver, listen } from "../../bridge";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";
import type { NoteListUi } from "../../hooks/useNoteListUi";

export function useHostEvents(session: NoteSession, ui: NoteListUi, openAbout: () => void): void {
  const reloadCategoryOrder = ui.reloadCategoryOrder;
  useEffect(() => {
    const unlisteners = [
      listen("notes-changed", () => void session.onNotesChanged()),
      listen("sync://finished", () => {
        session.reload().catch(() => console.error("同步完成后刷新笔记列表失败"));
        session.onSyncFinished().catch(() => console.error("同步后刷新当前笔记失败"));
        void reconcileUiPrefs()
          .catch(() => false)
          .then(() => reloadCategoryOrder());
      }),
      listen<string>("open-note", (id) => void session.openFromEvent(id)),
      listen<string>("open-external-file", (path) => void session.openPath(path)),
      listen("open-about-panel", () => openAbout()),
      listen<string>("shortcut-register-failed", (message) => showToast(String(message), "warning")),
    ].map((p) => p.catch(() => undefined));
    let live = true;
    void Promise.all(unlisteners)
      .then(() => (live ? takeStartupEvents() : []))
      .then((events) => {
        for (const e of events) deliver(e.event, e.payload);
      })
      .catch(() => undefined);
    const onFocus = () => void session.reload().catch(() => undefined);
    window.addEventListener("focus", onFocus);
    return () => {
      live = false;
      window.removeEventListener("focus", onFocus);
      for (const p of unlisteners) void p.then((stop) => stop?.());
    };
  }, [session, reloadCategoryOrder, openAbout]);
}
