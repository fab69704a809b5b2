// A task asked for in bursts (the re-list after every notes-changed) that runs at
// most once at a time and queues at most one more run, however often it is asked.

/**
 * `request()` resolves with the result of a run that started at or after the
 * request: the idle runner starts one at once; while one runs, every request
 * shares the one queued run, which starts when the running one has settled.
 * A run that fails rejects only the requests it answers.
 */
export class CoalescedRun<T> {
  private running: Promise<T> | null = null;
  private queued: Promise<T> | null = null;

  constructor(private readonly task: () => Promise<T>) {}

  request(): Promise<T> {
    const running = this.running;
    if (running === null) return this.start();
    if (this.queued === null) {
      const settled = () => {
        this.queued = null;
        return this.start();
      };
      this.queued = running.then(settled, settled);
    }
    return this.queued;
  }

  /** Whether a run is in flight. */
  busy(): boolean {
    return this.running !== null;
  }

  private start(): Promise<T> {
    const run = new Promise<T>((resolve) => resolve(this.task()));
    this.running = run;
    const clear = () => {
      if (this.running === run) this.running = null;
    };
    // Registered before any queued run's own handler, so that run finds the runner idle.
    run.then(clear, clear);
    return run;
  }
}
