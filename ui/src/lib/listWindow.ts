// The part of a long grouped list that is near the viewport: which rows of each
// group to put in the DOM and how tall the space above and below them is, from
// each row's measured (or estimated) height.

export interface WindowGroup {
  /** Height of what comes before the group's rows (its head), in pixels. */
  head: number;
  /** Heights of the group's rows in order; 0 for rows that are not shown. */
  rows: readonly number[];
}

export interface GroupWindow {
  /** First row index to render. */
  start: number;
  /** One past the last row index to render (start when none). */
  end: number;
  /** Height of the rows before `start`. */
  before: number;
  /** Height of the rows from `end` on. */
  after: number;
}

/**
 * For each group, the rows that overlap [top, bottom) (list coordinates) once the
 * groups are stacked in order. Rows of height 0 never count as overlapping.
 */
export function windowGroups(groups: readonly WindowGroup[], top: number, bottom: number): GroupWindow[] {
  const out: GroupWindow[] = [];
  let y = 0;
  for (const group of groups) {
    y += group.head;
    let start = -1;
    let end = -1;
    let before = 0;
    let after = 0;
    for (let i = 0; i < group.rows.length; i++) {
      const h = group.rows[i];
      const inside = h > 0 && y + h > top && y < bottom;
      if (inside) {
        if (start < 0) start = i;
        end = i + 1;
        after = 0;
      } else if (start < 0) {
        before += h;
      } else {
        after += h;
      }
      y += h;
    }
    if (start < 0) out.push({ start: group.rows.length, end: group.rows.length, before, after: 0 });
    else out.push({ start, end, before, after });
  }
  return out;
}

/** The top of one row (list coordinates), or null when no group holds it. */
export function rowTop(groups: readonly WindowGroup[], group: number, row: number): number | null {
  if (group < 0 || group >= groups.length || row < 0 || row >= groups[group].rows.length) return null;
  let y = 0;
  for (let g = 0; g < group; g++) {
    y += groups[g].head;
    for (const h of groups[g].rows) y += h;
  }
  y += groups[group].head;
  for (let i = 0; i < row; i++) y += groups[group].rows[i];
  return y;
}
