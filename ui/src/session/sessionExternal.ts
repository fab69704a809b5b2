// The outside-change watch of an open external file: once a second the file's modified
// time is compared with the one last seen, and a file changed by another program is read
// and shown. For a short while after our own write the watch stays quiet, so a save
// causes no reload. Our own writes go through the watch too (`save`): when the file
// changed outside since we last read or wrote it, the file on disk wins and is not
// written over.
//
// One outside write gives way once. Every look at the file and every write runs under
// one lock, so the watch never looks between our write and the reading of its time, and
// a save never looks while the watch still gives way (or the other way round). The time
// alone cannot tell whose write it belongs to: another program may write right after
// ours, before we read the time. So after each write the time and then the text are read
// back, and the text decides: a time that moved onto the text we know is no change.
//
// The watch owns its timer, the lock and what it knows of the file; the session tells it
// which file is open (`follow`, `opened`). All calls run on the page's single thread.

import type { SessionCommands } from "./types";

const EXTERNAL_WATCH_MS = 1000;
const OWN_WRITE_QUIET_MS = 2000;

export interface ExternalWatchHost {
  commands: Pick<SessionCommands, "readExternalFile" | "getFileModifiedTime" | "saveExternalFile">;
  now(): number;
  pageHidden?(): boolean;
  /** The path of the open external file, null when none is open. */
  openPath(): string | null;
  /** Shows the file's new text, taken as stored; false when it could not replace the edits (tried again next time). */
  applyOutsideChange(path: string, text: string): Promise<boolean>;
}

/**
 * Reads a file's text and modified time together. The time is asked for first: a write
 * that lands between the two shows as a newer text under an older time, which the next
 * look reads again, never as an older text under the newer time, which would hide it.
 */
export async function readExternal(
  commands: Pick<SessionCommands, "readExternalFile" | "getFileModifiedTime">,
  path: string,
): Promise<[text: string, modified: number]> {
  const [modified, text] = await Promise.all([commands.getFileModifiedTime(path), commands.readExternalFile(path)]);
  return [text, modified];
}

/** How a save through the watch ended. */
export type ExternalSaveOutcome =
  /** The content is on disk. */
  | "written"
  /** Another program's text won (shown, the edits kept as a draft); the content was not written, or was written over. */
  | "diskWon"
  /** Another program's text won but could not replace the edits: they stay in the editor, nothing was written over. */
  | "diskWonKeptEdits";

export class ExternalFileWatch {
  private timer: ReturnType<typeof setInterval> | null = null;
  /** The file as we last read or wrote it. */
  private known: { modified: number; text: string } = { modified: 0, text: "" };
  private ownWriteAt = 0;
  private disposed = false;
  /** Settles when the running look or write is done. */
  private busy: Promise<unknown> | null = null;
  /** Counts the outside texts that replaced the editor's. */
  private diskWins = 0;

  constructor(private readonly host: ExternalWatchHost) {}

  /** Starts watching the open external file, or stops when none is open. */
  follow(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (this.disposed || this.host.openPath() === null) return;
    this.timer = setInterval(() => void this.check(), EXTERNAL_WATCH_MS);
  }

  /** The file was opened with this text and modified time. */
  opened(text: string, modified: number): void {
    this.known = { modified, text };
  }

  /**
   * Writes `content` to `path` unless another program changed the file since we last
   * read or wrote it; then, and when another program writes right after us, its text
   * wins. A look or give-way running when the save is asked for is waited for; when it
   * gave way meanwhile, the content (taken before) is not written. Throws when the write fails.
   */
  async save(path: string, content: string): Promise<ExternalSaveOutcome> {
    const wins = this.diskWins;
    return this.exclusive(async () => {
      if (this.diskWins !== wins) return "diskWon";
      const outside = await this.changedOutside(path);
      if (outside) return (await this.giveWay(path, outside)) ? "diskWon" : "diskWonKeptEdits";
      await this.host.commands.saveExternalFile(path, content);
      this.ownWriteAt = this.host.now();
      // Read back in this order: a text read after the time that is still ours makes the time ours.
      const modified = await this.host.commands.getFileModifiedTime(path).catch(() => null);
      const text = modified === null ? null : await this.host.commands.readExternalFile(path).catch(() => null);
      if (this.host.openPath() !== path || modified === null || text === null) return "written";
      if (text === content) {
        this.known = { modified, text };
        return "written";
      }
      // Another program wrote right after us: its text wins as if the watch had met it.
      return (await this.giveWay(path, { modified, text })) ? "diskWon" : "diskWonKeptEdits";
    });
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** Runs `work` alone: after the running look or write, and with no other starting before it ends. */
  private async exclusive<T>(work: () => Promise<T>): Promise<T> {
    while (this.busy) await this.busy.catch(() => undefined);
    const running = work();
    this.busy = running;
    try {
      return await running;
    } finally {
      if (this.busy === running) this.busy = null;
    }
  }

  /** The file's text and time when another program changed it since we last read or wrote it, else null. */
  private async changedOutside(path: string): Promise<{ text: string; modified: number } | null> {
    const modified = await this.host.commands.getFileModifiedTime(path).catch(() => null);
    if (modified === null || modified === this.known.modified) return null;
    const text = await this.host.commands.readExternalFile(path);
    if (this.host.openPath() !== path) return null;
    if (text === this.known.text) {
      // Touched, or written with the text we know: nothing to give way to.
      this.known = { modified, text };
      return null;
    }
    return { text, modified };
  }

  /** Lets the outside text replace the editor's; remembered only once it did, so a failure is met again. */
  private async giveWay(path: string, outside: { text: string; modified: number }): Promise<boolean> {
    if (!(await this.host.applyOutsideChange(path, outside.text))) return false;
    this.diskWins++;
    if (this.host.openPath() === path) this.known = outside;
    return true;
  }

  private async check(): Promise<void> {
    const path = this.host.openPath();
    if (path === null) return;
    if (this.busy || this.host.pageHidden?.() || this.host.now() - this.ownWriteAt < OWN_WRITE_QUIET_MS) return;
    await this.exclusive(async () => {
      const outside = await this.changedOutside(path);
      if (outside && this.host.openPath() === path) await this.giveWay(path, outside);
    }).catch(() => {
      // the next tick tries again
    });
  }
}
