// Tells work that grows with the size of its input from work that grows with its
// square, by timing it at two sizes in the same run. A busy machine slows both
// sizes alike, so the ratio holds where a limit in milliseconds would not; the
// two sizes take turns, so a burst of load that slows one try slows both kinds,
// and the fastest try of each is kept.

function timed(run: () => void): number {
  const started = performance.now();
  run();
  return performance.now() - started;
}

/**
 * How much longer `run(4 * size)` takes than `run(size)`, each the best of three
 * tries in turn: about 4 for work in proportion to the size, 16 for work in its square.
 */
export function growthOverFourTimesTheSize(run: (size: number) => void, size: number): number {
  let small = Infinity;
  let large = Infinity;
  for (let i = 0; i < 3; i++) {
    small = Math.min(small, timed(() => run(size)));
    large = Math.min(large, timed(() => run(4 * size)));
  }
  return large / Math.max(small, 1);
}
