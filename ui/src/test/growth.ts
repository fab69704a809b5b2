// Tells work that grows with the size of its input from work that grows with its
// square, by timing it at two sizes in the same run. A busy machine slows both
// sizes alike, so the ratio holds where a limit in milliseconds would not.

/** The faster of `tries` timings of `run`, in milliseconds. */
function bestOf(tries: number, run: () => void): number {
  let best = Infinity;
  for (let i = 0; i < tries; i++) {
    const started = performance.now();
    run();
    best = Math.min(best, performance.now() - started);
  }
  return best;
}

/**
 * How much longer `run(4 * size)` takes than `run(size)`, each the best of two:
 * about 4 for work in proportion to the size, 16 for work in its square.
 */
export function growthOverFourTimesTheSize(run: (size: number) => void, size: number): number {
  const small = bestOf(2, () => run(size));
  const large = bestOf(2, () => run(4 * size));
  return large / Math.max(small, 1);
}
