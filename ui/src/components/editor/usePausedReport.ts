// A change reported once typing pauses, for the editors of big notes: the report
// (reading megabytes out and handing them to the host) stays off the keystrokes.
// Whatever may take the text elsewhere makes the pending report happen first,
// synchronously: a press outside the editor (the list, a button, the title), a
// shortcut, a focus leaving, the window hiding or going. Capturing on the window runs
// before the handlers of the page.

import { useCallback, useEffect, useRef, type RefObject } from "react";

/** A pending report is made after this long without typing... */
export const REPORT_QUIET_MS = 300;
/** ...and at the latest this long after its first unreported keystroke. */
export const REPORT_LATEST_MS = 2000;

export interface PausedReport {
  /** The editor changed: report after the pause (or the latest delay). */
  schedule(): void;
  /** Reports a pending change now; nothing when none is pending. */
  flush(): void;
  /** Drops a pending report (the report itself calls this). */
  cancel(): void;
  pending(): boolean;
}

export function usePausedReport(report: () => void, editor: RefObject<Element | null>): PausedReport {
  const reportRef = useRef(report);
  reportRef.current = report;
  const timer = useRef<number | null>(null);
  const firstPendingAt = useRef(0);

  const cancel = useCallback(() => {
    if (timer.current === null) return;
    window.clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const schedule = useCallback(() => {
    const now = Date.now();
    if (timer.current === null) firstPendingAt.current = now;
    cancel();
    const wait = Math.max(0, Math.min(REPORT_QUIET_MS, firstPendingAt.current + REPORT_LATEST_MS - now));
    timer.current = window.setTimeout(() => reportRef.current(), wait);
  }, [cancel]);

  const flush = useCallback(() => {
    if (timer.current !== null) reportRef.current();
  }, []);

  const pending = useCallback(() => timer.current !== null, []);

  useEffect(() => {
    const onPointer = (event: Event) => {
      const element = editor.current;
      if (!element || !(event.target instanceof Node) || !element.contains(event.target)) flush();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.key === "Escape" || event.key === "Tab") flush();
    };
    const leaving = ["visibilitychange", "pagehide", "beforeunload", "blur"] as const;
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("mousedown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    for (const name of leaving) window.addEventListener(name, flush, true);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("mousedown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
      for (const name of leaving) window.removeEventListener(name, flush, true);
    };
  }, [flush, editor]);

  // Unmounted: the host has moved on (and read the editor before it did).
  useEffect(() => cancel, [cancel]);

  return { schedule, flush, cancel, pending };
}
