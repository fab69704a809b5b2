import type { ReactNode } from "react";

/**
 * The plain surface of a window view: full size, paper background and the window's
 * rounded corners. Views that are not built out yet show only this frame.
 */
export function ViewFrame({
  view,
  subject,
  children,
  className = "",
}: {
  view: string;
  /** The note, todo or date the window was opened for, as its query gave it. */
  subject?: string;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <div
      data-view={view}
      data-view-subject={subject}
      className={`relative h-full w-full overflow-hidden rounded-[var(--app-surface-radius)] bg-paper text-ink ${className}`}
    >
      {children}
    </div>
  );
}
