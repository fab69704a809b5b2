// Small input helpers shared by text fields.

/** Enter, or a soft keyboard's action key that commits like it. */
export function isEnterKey(event: Pick<KeyboardEvent, "key" | "keyCode">): boolean {
  return ["Enter", "Go", "Done", "Send"].includes(event.key) || event.keyCode === 13;
}

/** Takes the focus away from the focused element (there is no soft keyboard on the desktop). */
export function dismissKeyboard(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement) active.blur();
}

type HistoryKeys = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

/** The history command of a key: Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo (Cmd on a Mac). */
export function historyCommandOf(event: HistoryKeys): "undo" | "redo" | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = /^[a-z]$/i.test(event.key) ? event.key.toLowerCase() : (/^Key([A-Z])$/.exec(event.code ?? "")?.[1].toLowerCase() ?? "");
  if (key === "z") return event.shiftKey ? "redo" : "undo";
  if (key === "y" && !event.shiftKey) return "redo";
  return null;
}
