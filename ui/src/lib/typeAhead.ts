// Keys typed while a new note is being made, before its title field is there to take
// them. From the choice in the new-note menu until the new title takes the caret, the
// focus rests in a field of its own out of sight, so that nothing typed meanwhile is
// lost or lands in the note that was open; the title then takes that text, in order.
// Each choice gets a ticket: a second choice made while the first note is still being
// made keeps what was typed for the first in its ticket, and the field catches anew.

let catcher: HTMLInputElement | null = null;

/** One choice's keys: `held` is what was typed for it before a newer choice, null while they still go to the field. */
export interface TypeAheadTicket {
  held: string | null;
}

let current: TypeAheadTicket | null = null;

/** Whether keys typed now still go to this ticket (no newer choice came since). */
export function isCatchingFor(ticket: TypeAheadTicket): boolean {
  return ticket === current;
}

/**
 * Moves the focus into the hidden catch field, emptied; what is typed from now on waits
 * there, for the returned ticket. A ticket whose text was not taken yet keeps that text.
 */
export function catchTypeAhead(doc: Document = document): TypeAheadTicket {
  if (!catcher || !catcher.isConnected || catcher.ownerDocument !== doc) {
    catcher = doc.createElement("input");
    catcher.setAttribute("data-type-ahead", "");
    catcher.setAttribute("aria-hidden", "true");
    catcher.tabIndex = -1;
    Object.assign(catcher.style, { position: "fixed", left: "-10000px", top: "0", width: "1px", height: "1px", opacity: "0" });
    doc.body.appendChild(catcher);
  }
  if (current) current.held = catcher.value;
  catcher.value = "";
  catcher.focus();
  return (current = { held: null });
}

/**
 * The text typed for the ticket ("" when none): for the current one (the default) what the
 * catch field holds, which is emptied and lets the focus go; for an earlier one what it kept.
 */
export function takeTypeAhead(ticket: TypeAheadTicket | null = current): string {
  if (ticket !== null && ticket !== current) {
    const kept = ticket.held ?? "";
    ticket.held = "";
    return kept;
  }
  current = null;
  if (!catcher) return "";
  const text = catcher.value;
  catcher.value = "";
  if (catcher.ownerDocument.activeElement === catcher) catcher.blur();
  return text;
}
