// Small input helpers shared by text fields.

/**
 * A key that the input method takes for its composition: any key pressed while a
 * composition is open, and the key that ends one, which WebKit delivers after
 * `compositionend` with the keyCode 229 of a processed key. Such a key picks a
 * candidate, cancels the composition or moves in it, and must not act on the page.
 */
export function isComposingKey(event: Pick<KeyboardEvent, "isComposing" | "keyCode">): boolean {
  return event.isComposing || event.keyCode === 229;
}

/** Enter, or a soft keyboard's action key that commits like it; never one an input method takes. */
export function isEnterKey(event: Pick<KeyboardEvent, "key" | "keyCode" | "isComposing">): boolean {
  if (isComposingKey(event)) return false;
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
