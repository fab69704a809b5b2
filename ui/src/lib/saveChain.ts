// The save bookkeeping of an editing surface: the save states and their moves, the
// chain that runs saves one after another, the open generation that drops late
// loads, and the rules that decide when a save or a refresh may run.

export type SaveState = "idle" | "dirty" | "saving" | "saved" | "error";

export type SaveEvent =
  /** A note or file was opened (or re-applied from the store). */
  | "open"
  /** The user changed the title or the content. */
  | "edit"
  | "saveStart"
  /** The save succeeded; `changedMeanwhile` tells whether the text moved on during it. */
  | "saveDone"
  | "saveDoneChanged"
  | "saveFailed"
  | "clear";

/** The state after `event`; events that do not apply leave the state as it is. */
export function nextSaveState(state: SaveState, event: SaveEvent): SaveState {
  switch (event) {
    case "open":
      return "saved";
    case "clear":
      return "idle";
    case "edit":
      return state === "idle" ? "idle" : "dirty";
    case "saveStart":
      return state === "idle" ? "idle" : "saving";
    case "saveDone":
      return state === "idle" ? "idle" : "saved";
    case "saveDoneChanged":
      return state === "idle" ? "idle" : "dirty";
    case "saveFailed":
      return state === "idle" ? "idle" : "error";
  }
}

/**
 * Whether Save(force) has work to do: forced saves run from any open state, others
 * while the editor holds edits the store lacks (dirty, or a save that failed).
 */
export function saveIsNeeded(state: SaveState, force: boolean): boolean {
  return force ? state !== "idle" : state === "dirty" || state === "error";
}

export const AUTO_SAVE_DELAY_MS = 900;

/** Whether the automatic save timer runs: something dirty is open and its setting allows it. */
export function autoSaveArmed(
  state: SaveState,
  hasOpen: boolean,
  isExternal: boolean,
  settings: { noteAutoSave?: boolean; externalFileAutoSave?: boolean } | null | undefined,
): boolean {
  if (!hasOpen || state !== "dirty" || !settings) return false;
  return isExternal ? settings.externalFileAutoSave === true : settings.noteAutoSave === true;
}

/** While the last save failed (a full disk, a folder gone), the automatic save tries again this often. */
export const AUTO_SAVE_RETRY_MS = 5000;

/**
 * When the automatic save runs next, in ms from now: after an edit, and again while the
 * last save failed and the setting allows automatic saves; null when it does not run.
 */
export function autoSaveDelay(
  state: SaveState,
  hasOpen: boolean,
  isExternal: boolean,
  settings: { noteAutoSave?: boolean; externalFileAutoSave?: boolean } | null | undefined,
): number | null {
  if (autoSaveArmed(state, hasOpen, isExternal, settings)) return AUTO_SAVE_DELAY_MS;
  const retry = state === "error" && autoSaveArmed("dirty", hasOpen, isExternal, settings);
  return retry ? AUTO_SAVE_RETRY_MS : null;
}

export const REFRESH_QUIET_MS = 3000;
export const REFRESH_RETRY_MS = 800;

/**
 * Whether the editor holds text the store does not have: edits not saved yet, being
 * saved, or whose save failed. A refresh from the store must not replace it.
 */
export function holdsEdits(state: SaveState): boolean {
  return state === "dirty" || state === "saving" || state === "error";
}

/** The editor is busy for a refresh while composing, within 3 s of an edit, or while it holds edits. */
export function editorBusy(s: { composing: boolean; lastEditAt: number; now: number; state: SaveState }): boolean {
  return s.composing || s.now - s.lastEditAt < REFRESH_QUIET_MS || holdsEdits(s.state);
}

/** Runs tasks one after another: each waits until the one before it has settled. */
export class SaveChain {
  private last: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const next = this.last.then(task, task);
    this.last = next.catch(() => undefined);
    return next;
  }
}

/** A counter that every open bumps; a load applies its result only while its value is current. */
export class OpenGeneration {
  private value = 0;

  bump(): number {
    this.value += 1;
    return this.value;
  }

  peek(): number {
    return this.value;
  }

  isCurrent(taken: number): boolean {
    return taken === this.value;
  }
}
