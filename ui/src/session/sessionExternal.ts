// The outside-change watch of an open external file: once a second the file's modified
// time is compared with the one last seen, and a changed file is read and shown. For a
// short while after our own write the watch stays quiet, so a save causes no reload.
// Before our own write the session asks whether the file changed outside since we last
// read or wrote it (`changedOutside`): then the file on disk wins and is not written over.
//
// The watch owns its timer and the times it compares; the session tells it which file
// is open (`follow`) and what it read or wrote. All calls run on the page's single thread.

import type { SessionCommands } from "./types";

const EXTERNAL_WATCH_MS = 1000;
const OWN_WRITE_QUIET_MS = 2000;

export interface ExternalWatchHost {
  commands: Pick<SessionCommands, "readExternalFile" | "getFileModifiedTime">;
  now(): number;
  pageHidden?(): boolean;
  /** The path of the open external file, null when none is open. */
  openPath(): string | null;
  /** Shows the file's new text, taken as stored; false when it could not replace the edits (tried again next time). */
  applyOutsideChange(path: string, text: string): Promise<boolean>;
}

/** Reads a file's text and modified time together. */
export function readExternal(
  commands: ExternalWatchHost["commands"],
  path: string,
): Promise<[text: string, modified: number]> {
  return Promise.all([commands.readExternalFile(path), commands.getFileModifiedTime(path)]);
}

export class ExternalFileWatch {
  private timer: ReturnType<typeof setInterval> | null = null;
  private modified = 0;
  private ownWriteAt = 0;
  private disposed = false;
  private checking = false;

  constructor(private readonly host: ExternalWatchHost) {}

  /** Starts watching the open external file, or stops when none is open. */
  follow(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    if (this.disposed || this.host.openPath() === null) return;
    this.timer = setInterval(() => void this.check(), EXTERNAL_WATCH_MS);
  }

  /** The file was opened with this modified time. */
  opened(modified: number): void {
    this.modified = modified;
  }

  /** Our own write to `path` finished; its new time is taken while the file stays open. */
  async wrote(path: string): Promise<void> {
    this.ownWriteAt = this.host.now();
    const modified = await this.host.commands.getFileModifiedTime(path).catch(() => null);
    if (this.host.openPath() === path && modified !== null) this.modified = modified;
  }

  /** The file's text and time when another program changed it since we last read or wrote it, else null. */
  async changedOutside(path: string): Promise<{ text: string; modified: number } | null> {
    const modified = await this.host.commands.getFileModifiedTime(path).catch(() => null);
    if (modified === null || modified === this.modified) return null;
    return { text: await this.host.commands.readExternalFile(path), modified };
  }

  dispose(): void {
    this.disposed = true;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private async check(): Promise<void> {
    const path = this.host.openPath();
    if (path === null) return;
    if (this.checking || this.host.pageHidden?.() || this.host.now() - this.ownWriteAt < OWN_WRITE_QUIET_MS) return;
    this.checking = true;
    try {
      const modified = await this.host.commands.getFileModifiedTime(path);
      if (this.host.openPath() !== path) return;
      if (modified === this.modified) return;
      const text = await this.host.commands.readExternalFile(path);
      if (this.host.openPath() !== path) return;
      if (await this.host.applyOutsideChange(path, text)) this.modified = modified;
    } catch {
      // the next tick tries again
    } finally {
      this.checking = false;
    }
  }
}
