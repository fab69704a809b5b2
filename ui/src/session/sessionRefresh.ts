// The refresh of the open note after a sync changed it: the change waits until the user
// is not typing (composing, within the quiet time after a keystroke, or holding edits),
// retrying on a timer, and the note is read again right before it is applied.
//
// The scheduler owns one pending note id and one timer; the session gives it what it
// needs through `RefreshHost`. All calls run on the page's single thread.

import type { NoteContent } from "../lib/noteTypes";
import { REFRESH_RETRY_MS } from "../lib/saveChain";

export interface RefreshHost {
  /** The id of the open note or file, null when nothing is open. */
  openId(): string | null;
  /** Whether the editor is busy for a refresh now. */
  isBusy(): boolean;
  read(id: string): Promise<NoteContent>;
  /** The content the open item had in the store when it was opened or last refreshed. */
  stored(): string;
  apply(note: NoteContent): void;
}

export class RefreshScheduler {
  private pendingId: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private readonly host: RefreshHost) {}

  /** Brings note `id` up to date as soon as the editor is quiet. */
  request(id: string): Promise<void> {
    this.pendingId = id;
    return this.tryPending();
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private retryLater(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.tryPending();
    }, REFRESH_RETRY_MS);
  }

  /** Whether note `id` may be applied now: not when another item opened (dropped) or the editor is busy (retried). */
  private mayApply(id: string): boolean {
    if (id !== this.host.openId()) {
      this.pendingId = null;
      return false;
    }
    if (this.host.isBusy()) {
      this.retryLater();
      return false;
    }
    return true;
  }

  private async tryPending(): Promise<void> {
    const id = this.pendingId;
    if (id === null || this.disposed || !this.mayApply(id)) return;
    let note: NoteContent;
    try {
      note = await this.host.read(id);
    } catch {
      this.pendingId = null;
      return;
    }
    if (!this.mayApply(id)) return;
    this.pendingId = null;
    if (note.content === this.host.stored()) return;
    this.host.apply(note);
  }
}
