// A note tile's own behaviour: on the bottom layer it goes back under other windows
// whenever it loses focus; while it is edited in place, the editor is focused until it
// has the focus (at most 8 attempts), and Escape or leaving the window ends editing
// and saves.

import { useCallback, useEffect, useState, type RefObject } from "react";
import { ownWindowLabel, tileLayerGet, tileLayerSet } from "../../api/surfaces";
import type { SurfaceMode } from "../../lib/notepad";
import { isComposingKey } from "../../lib/input";

const EDIT_FOCUS_FIRST_MS = 120;
const EDIT_FOCUS_RETRY_MS = 150;
const EDIT_FOCUS_ATTEMPTS = 8;

export function useTileEditing(options: {
  mode: SurfaceMode;
  startEditing: boolean;
  initialEditing: boolean;
  label: RefObject<string | null>;
  noteId: () => string | null;
  focusEditor(): void;
  /** The save that leaving editing runs. */
  save(): Promise<boolean>;
}) {
  const { mode, startEditing, label, noteId, focusEditor, save } = options;
  const [editing, setEditing] = useState(options.initialEditing);

  // A tile on the bottom layer goes back under other windows whenever it loses focus.
  useEffect(() => {
    if (mode !== "tile") return;
    const onBlur = () => {
      const key = noteId() ?? "note";
      void tileLayerGet(key)
        .then(async (layer) => {
          if (layer === "bottom") await tileLayerSet(key, "bottom", label.current ?? (await ownWindowLabel()));
        })
        .catch(() => undefined);
    };
    window.addEventListener("blur", onBlur);
    return () => window.removeEventListener("blur", onBlur);
  }, [mode, noteId, label]);

  const leaveEditing = useCallback(() => {
    setEditing(false);
    return save();
  }, [save]);

  useEffect(() => {
    if (!editing) return;
    let attempts = 0;
    let timer = window.setTimeout(function tryFocus() {
      attempts += 1;
      focusEditor();
      const active = document.activeElement as HTMLElement | null;
      if (active?.isContentEditable || active instanceof HTMLTextAreaElement || attempts >= EDIT_FOCUS_ATTEMPTS) return;
      timer = window.setTimeout(tryFocus, EDIT_FOCUS_RETRY_MS);
    }, startEditing ? EDIT_FOCUS_RETRY_MS : EDIT_FOCUS_FIRST_MS);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !isComposingKey(e)) void leaveEditing();
    };
    const onBlur = () => void leaveEditing();
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
    };
  }, [editing, focusEditor, leaveEditing, startEditing]);

  return { editing, setEditing, leaveEditing };
}
