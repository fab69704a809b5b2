// Re-reads of the note and category lists that keep the previous objects when
// nothing changed, so unchanged lists cause no re-rendering.

/**
 * The next list, each record that equals the previous record of its id being the
 * previous object (so its row need not render again), wherever it moved to; the
 * previous list itself when nothing changed at all.
 */
export function stableNoteList<T extends { id: string }>(previous: readonly T[], next: readonly T[]): readonly T[] {
  if (previous.length === 0) return next;
  // Mostly a record stands where it stood; the map by id is made only when one does not.
  let byId: Map<string, T> | null = null;
  let allKept = previous.length === next.length;
  const merged = next.map((record, i) => {
    let old: T | undefined = previous[i];
    if (old === undefined || old.id !== record.id) {
      if (byId === null) {
        byId = new Map<string, T>();
        for (let k = previous.length - 1; k >= 0; k--) byId.set(previous[k].id, previous[k]);
      }
      old = byId.get(record.id);
    }
    if (old !== undefined && sameRecord(old, record)) {
      if (previous[i] !== old) allKept = false;
      return old;
    }
    allKept = false;
    return record;
  });
  return allKept ? previous : merged;
}

// Field by field; the time of the last change first, which tells most changes apart.
function sameRecord<T extends object>(a: T, b: T): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  if (x.updatedAt !== y.updatedAt) return false;
  let fields = 0;
  for (const key in x) {
    fields += 1;
    const u = x[key];
    const v = y[key];
    if (u === v) continue;
    if (typeof u !== "object" || typeof v !== "object" || u === null || v === null) return false;
    if (JSON.stringify(u) !== JSON.stringify(v)) return false;
  }
  for (const _key in y) fields -= 1;
  return fields === 0;
}

export function stableNameList(previous: readonly string[], next: readonly string[]): readonly string[] {
  return previous.length === next.length && previous.every((name, i) => name === next[i]) ? previous : next;
}
