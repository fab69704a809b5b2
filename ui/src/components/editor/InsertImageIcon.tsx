/** The picture icon of the "插入图片" toolbar buttons of both editors. */
export function InsertImageIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <rect x="2" y="3" width="12" height="10" rx="1.5" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <circle cx="6" cy="6.5" r="1.2" fill="currentColor" />
      <path d="M3 12l3.5-3.5 2.5 2.5 2-2 2 2" fill="none" stroke="currentColor" strokeWidth="1.3" />
    </svg>
  );
}
