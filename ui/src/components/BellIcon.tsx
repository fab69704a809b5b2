// The reminder bell, drawn as a stroked icon like the rest of the interface (an
// emoji shows as an empty box where no emoji font is installed).

export function BellIcon({ size = 12 }: { size?: number }) {
  return (
    <svg
      data-bell-icon=""
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      className="inline-block shrink-0 align-[-0.125em]"
    >
      <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9" />
      <path d="M10.3 21a1.94 1.94 0 0 0 3.4 0" />
    </svg>
  );
}
