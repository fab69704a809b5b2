import { describe, expect, test } from "vitest";
import { CoalescedRun } from "./coalescedRun";

/** A task whose runs are counted and finished (or failed) by hand. */
function manualTask() {
  const runs: { resolve(value: number): void; reject(error: unknown): void }[] = [];
  const task = () =>
    new Promise<number>((resolve, reject) => {
      runs.push({ resolve, reject });
    });
  return { runs, task };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("CoalescedRun", () => {
  // Each step: "r" requests a run, "d" finishes the oldest unfinished run with its
  // number, "f" fails it. `answers` are what each request resolved with, in order.
  test.each([
    { name: "a lone request runs once", steps: "r d", runs: 1, answers: [1] },
    { name: "a burst while one runs shares one more run", steps: "r r r r d d", runs: 2, answers: [1, 2, 2, 2] },
    { name: "requests after the queued run started queue again", steps: "r r d r r d d", runs: 3, answers: [1, 2, 3, 3] },
    { name: "an idle runner starts at once again", steps: "r d r d", runs: 2, answers: [1, 2] },
    { name: "a failed run rejects only its own requests", steps: "r r f d", runs: 2, answers: ["failed", 2] },
    { name: "a failed queued run leaves the runner usable", steps: "r r d f r d", runs: 3, answers: [1, "failed", 3] },
  ])("$name", async ({ steps, runs, answers }) => {
    const { runs: started, task } = manualTask();
    const runner = new CoalescedRun(task);
    const results: (number | string)[] = [];
    const pending: Promise<void>[] = [];
    let finished = 0;
    for (const step of steps.split(" ")) {
      if (step === "r") {
        const at = results.length;
        results.push("pending");
        pending.push(runner.request().then((v) => void (results[at] = v), () => void (results[at] = "failed")));
      } else {
        const run = started[finished];
        expect(run, `a run to finish at "${step}"`).toBeDefined();
        finished += 1;
        if (step === "d") run.resolve(finished);
        else run.reject(new Error("no list"));
      }
      await settle();
      // Never more than one run in flight.
      expect(started.length - finished).toBeLessThanOrEqual(1);
    }
    await Promise.all(pending);
    expect(started.length).toBe(runs);
    expect(results).toEqual(answers);
    expect(runner.busy()).toBe(false);
  });
});
