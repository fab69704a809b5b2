// Edits not stored yet: open in a field that stores its text when it is left (a
// todo's text edited in place), or waiting for a short delay before their store (a
// setting, a ticked todo, a confirmed delete). A window's save hand-off (a quit, the
// session's end, the update installer) stores them before it answers: the window may
// be gone next.

type Commit = () => Promise<void>;

const open = new Set<Commit>();

/** Holds an open edit's commit until the returned release is called. */
export function holdOpenEdit(commit: Commit): () => void {
  open.add(commit);
  return () => void open.delete(commit);
}

/** Stores every open edit; answers the first failure, or null when all were stored. */
export async function commitOpenEdits(): Promise<unknown> {
  const outcomes = await Promise.allSettled([...open].map((commit) => commit()));
  const failed = outcomes.find((o): o is PromiseRejectedResult => o.status === "rejected");
  return failed ? (failed.reason ?? new Error("save failed")) : null;
}

/**
 * Runs `store` once after `delayMs` (a ticked todo, a confirmed delete), or at once
 * when the save hand-off comes first; held as an open edit until it has run.
 */
export function storeAfter(delayMs: number, store: () => Promise<void>): void {
  let stored: Promise<void> | null = null;
  const run = () =>
    (stored ??= (async () => {
      clearTimeout(timer);
      try {
        await store();
      } finally {
        release();
      }
    })());
  const release = holdOpenEdit(run);
  const timer = setTimeout(() => void run().catch(() => undefined), delayMs);
}

export interface DelayedSave {
  /** A change: the save runs `delayMs` after the last one. */
  schedule(): void;
  /** Drops a waiting save (the view is gone). */
  cancel(): void;
}

/**
 * A save that waits `delayMs` after the last change (a setting, a window size). While
 * one waits or runs it is an open edit: the save hand-off runs a waiting save at once,
 * or waits for the one on its way. `store` handles its own failures.
 */
export function delayedSave(store: () => Promise<void>, delayMs: number): DelayedSave {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = 0;
  let last: Promise<void> = Promise.resolve();
  let release: (() => void) | null = null;
  const letGo = () => {
    release?.();
    release = null;
  };
  const runNow = (): Promise<void> => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    running += 1;
    const ran = (last = store());
    const settled = () => {
      running -= 1;
      if (running === 0 && timer === null) letGo();
    };
    ran.then(settled, settled);
    return ran;
  };
  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      release ??= holdOpenEdit(() => (timer !== null ? runNow() : last));
      timer = setTimeout(() => void runNow(), delayMs);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      letGo();
    },
  };
}
