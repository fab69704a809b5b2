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
