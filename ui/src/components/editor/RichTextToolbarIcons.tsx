// The checklist and alignment marks of the rich text toolbar, drawn rather than
// written: the interface font has no ☑, ⇤ or ⇥, and a character outside it makes
// the web engine load another face (the shipped font's piece for it, then a system
// font) for that one glyph, which costs the page about a MiB from its first screen.

/** A ticked box. */
export function ChecklistIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <rect x="1.5" y="1.5" width="11" height="11" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.2" />
      <path d="M4 7.2l2 2 4-4.4" fill="none" stroke="currentColor" strokeWidth="1.4" />
    </svg>
  );
}

/** An arrow to a bar at the left or right, or one pointing both ways for the centre. */
export function AlignIcon({ align }: { align: "left" | "center" | "right" }) {
  const path = {
    left: "M2 3v8M12 7H4M7 4L4 7l3 3",
    center: "M2 7h10M5 4L2 7l3 3M9 4l3 3-3 3",
    right: "M12 3v8M2 7h8M7 4l3 3-3 3",
  }[align];
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d={path} fill="none" stroke="currentColor" strokeWidth="1.3" />
    </svg>
  );
}
