/**
 * The round selection mark at the right edge of a selectable row while a list is in
 * multi-selection. `scale` sizes it (note and todo lists 0.7, the recycle panel 1).
 */
export function SelectionCircle({ selected, scale = 1 }: { selected: boolean; scale?: number }) {
  const size = 24 * scale;
  const check = 13 * scale;
  return (
    <span
      aria-hidden
      data-select-circle={selected ? "true" : "false"}
      className={`pointer-events-none absolute top-1/2 right-[10px] flex -translate-y-1/2 items-center justify-center rounded-full ${
        selected ? "bg-bamboo" : "border border-paper-deep bg-card/60"
      }`}
      style={{ width: size, height: size }}
    >
      {selected && (
        <svg width={check} height={check} viewBox="0 0 24 24" fill="none" stroke="#fff" strokeWidth="3" strokeLinecap="round" strokeLinejoin="round">
          <path d="m5 12 5 5 9-10" />
        </svg>
      )}
    </span>
  );
}
