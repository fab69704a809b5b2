import { afterAll, beforeEach, describe, expect, test, vi } from "vitest";
import { playDeleteSound, playTodoDoneSound, prepareSounds, setSoundSwitches } from "./sounds";

const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
  return Promise.resolve();
});

afterAll(() => play.mockRestore());

// Each case runs on its own clock far from the others, so spacing never leaks between them.
let base = 1_000_000;
beforeEach(() => {
  base += 1_000_000;
  play.mockClear();
  setSoundSwitches({ deleteSoundEnabled: true, todoDoneSoundEnabled: true });
});

describe("sounds", () => {
  // Runs first: the players of this module are made once.
  test("no player is made at start; the first press makes and unlocks both", () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    prepareSounds();
    expect(load).not.toHaveBeenCalled();
    expect(play).not.toHaveBeenCalled();
    document.dispatchEvent(new Event("pointerdown"));
    expect(play).toHaveBeenCalledTimes(2);
    document.dispatchEvent(new Event("keydown"));
    expect(play).toHaveBeenCalledTimes(2);
    load.mockRestore();
  });


  test.each([
    { name: "two deletions within 120 ms play one sound", steps: [["delete", 0], ["delete", 119]], plays: 1 },
    { name: "two deletions 120 ms apart play two", steps: [["delete", 0], ["delete", 120]], plays: 2 },
    { name: "a finished todo 50 ms after a deletion plays both", steps: [["delete", 0], ["done", 50]], plays: 2 },
    { name: "two finished todos within 200 ms play one", steps: [["done", 0], ["done", 199]], plays: 1 },
  ] as const)("$name", ({ steps, plays }) => {
    for (const [kind, at] of steps) (kind === "delete" ? playDeleteSound : playTodoDoneSound)(base + at);
    expect(play).toHaveBeenCalledTimes(plays);
  });

  test("the switches silence each sound and ignore non-boolean values", () => {
    setSoundSwitches({ deleteSoundEnabled: false, todoDoneSoundEnabled: "no" });
    playDeleteSound(base);
    expect(play).not.toHaveBeenCalled();
    playTodoDoneSound(base);
    expect(play).toHaveBeenCalledTimes(1);
  });

  test("a play that rejects is swallowed", () => {
    play.mockImplementationOnce(() => Promise.reject(new Error("NotAllowedError")));
    expect(() => playDeleteSound(base)).not.toThrow();
  });
});
