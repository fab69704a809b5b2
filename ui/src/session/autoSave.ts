// The automatic save of an editing surface, shared by the main window's session and by
// the notepad and the note tile: one save a short while after the last change, and
// while the last save failed (a full disk, a folder gone) another every few seconds
// until the text is stored. A failure is shown once: the retries that fail again stay
// quiet, a save the user asked for always speaks.
//
// The owner says after every change when the next save is due (`arm`, with the delay
// of `autoSaveDelay` or `notepadAutoSaveDelay`) and reports how each save ended. All
// calls run on the page's single thread.

export class AutoSave {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private failureShown = false;
  private stopped = false;

  constructor(private readonly run: () => void) {}

  /** Runs the automatic save `delay` ms from now in place of any earlier plan; null plans none. */
  arm(delay: number | null): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (delay === null || this.stopped) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, delay);
  }

  /**
   * A save failed: whether to show it. The user's own save always shows its failure; an
   * automatic one only when the failure before it was not shown already.
   */
  failed(auto: boolean): boolean {
    if (auto && this.failureShown) return false;
    this.failureShown = true;
    return true;
  }

  /** The text was stored, or another item was opened: the next failure is shown again. */
  settled(): void {
    this.failureShown = false;
  }

  /** Ends the plan for good (the surface is gone). */
  stop(): void {
    this.stopped = true;
    this.arm(null);
  }
}
