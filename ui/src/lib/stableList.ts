// Re-reads of the note and category lists that keep the previous objects when
// nothing changed, so unchanged lists cause no re-rendering.

export function stableNoteList<T extends { id: string }>(previous: readonly T[], next: readonly T[]): readonly T[] {
  if (previous.length !== next.length) return next;
  let allKept = true;
  const merged = next.map((record, i) => {
    const old = previous[i];
    if (old.id === record.id && JSON.stringify(old) === JSON.stringify(record)) return old;
    allKept = false;
    return record;
  });
  return allKept ? previous : merged;
}

export function stableNameList(previous: readonly string[], next: readonly string[]): readonly string[] {
  return previous.length === next.length && previous.every((name, i) => name === next[i]) ? previous : next;
}
