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
