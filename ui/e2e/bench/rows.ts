// The interface benches' rows and the one table they print: each row's
// median, its limit and what the limit is, which scripts/bench_table.py reads.

export interface BenchRow {
  name: string;
  now: number;
  limit: number;
  unit: string;
  /** What the limit is: a reference measured in the same run, or "fixed target". */
  against: string;
}

export function median(values: number[]): number {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

/** Prints the rows under a heading "at ..." (the sizes they were taken at). */
export function printRows(heading: string, rows: readonly BenchRow[]): void {
  const pad = (text: string, n: number) => text.padStart(n);
  console.log(heading.padEnd(32) + pad("now", 14) + pad("limit", 14) + pad("ratio", 9));
  for (const r of rows) {
    console.log(
      r.name.padEnd(32) +
        pad(`${r.now.toFixed(1)} ${r.unit}`, 14) +
        pad(`${r.limit.toFixed(1)} ${r.unit}`, 14) +
        pad(`${(r.now / r.limit).toFixed(2)}x`, 9) +
        `  (${r.against})`,
    );
  }
}
