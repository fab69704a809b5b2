// Keys typed while a new note is being made, before its title field is there to take
// them. From the choice in the new-note menu until the new title takes the caret, the
// focus rests in a field of its own out of sight, so that nothing typed meanwhile is
// lost or lands in the note that was open; the title then takes that text, in order.

let catcher: HTMLInputElement | null = null;

/** Moves the focus into the hidden catch field, emptied; what is typed from now on waits there. */
export function catchTypeAhead(doc: Document = document): void {
  if (!catcher || !catcher.isConnected || catcher.ownerDocument !== doc) {
    catcher = doc.createElement("input");
    catcher.setAttribute("data-type-ahead", "");
    catcher.setAttribute("aria-hidden", "true");
    catcher.tabIndex = -1;
    Object.assign(catcher.style, { position: "fixed", left: "-10000px", top: "0", width: "1px", height: "1px", opacity: "0" });
    doc.body.appendChild(catcher);
  }
  catcher.value = "";
  catcher.focus();
}

/** The text typed into the catch field since catchTypeAhead ("" when none); the field is emptied and lets the focus go. */
export function takeTypeAhead(): string {
  if (!catcher) return "";
  const text = catcher.value;
  catcher.value = "";
  if (catcher.ownerDocument.activeElement === catcher) catcher.blur();
  return text;
}
