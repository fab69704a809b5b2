import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commitOpenEdits, delayedSave, storeAfter } from "./openEdits";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

describe("delayedSave", () => {
  it("stores once after the last change, and the hand-off stores a waiting save at once", async () => {
    const store = vi.fn(async () => undefined);
    const save = delayedSave(store, 300);
    save.schedule();
    await vi.advanceTimersByTimeAsync(200);
    save.schedule();
    await vi.advanceTimersByTimeAsync(200);
    expect(store).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(store).toHaveBeenCalledTimes(1);

    save.schedule();
    await expect(commitOpenEdits()).resolves.toBeNull();
    expect(store).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(store).toHaveBeenCalledTimes(2);
  });

  it("makes the hand-off wait for a save on its way, and lets go once it ends", async () => {
    const running = gate();
    const store = vi.fn(() => running.opened);
    const save = delayedSave(store, 300);
    save.schedule();
    await vi.advanceTimersByTimeAsync(300);
    let handedOff = false;
    const handOff = commitOpenEdits().then(() => (handedOff = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(handedOff).toBe(false);
    running.open();
    await handOff;
    expect(store).toHaveBeenCalledTimes(1);

    store.mockClear();
    await commitOpenEdits();
    expect(store).not.toHaveBeenCalled();
  });

  it("drops a waiting save when cancelled", async () => {
    const store = vi.fn(async () => undefined);
    const save = delayedSave(store, 300);
    save.schedule();
    save.cancel();
    await commitOpenEdits();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store).not.toHaveBeenCalled();
  });
});

describe("storeAfter", () => {
  it("stores once, whichever of the delay and the hand-off comes first", async () => {
    const store = vi.fn(async () => undefined);
    storeAfter(500, store);
    await commitOpenEdits();
    await vi.advanceTimersByTimeAsync(1000);
    expect(store).toHaveBeenCalledTimes(1);

    storeAfter(500, store);
    await vi.advanceTimersByTimeAsync(500);
    await commitOpenEdits();
    expect(store).toHaveBeenCalledTimes(2);
  });

  it("answers the store's failure to the hand-off", async () => {
    storeAfter(500, async () => {
      throw new Error("disk full");
    });
    await expect(commitOpenEdits()).resolves.toMatchObject({ message: "disk full" });
    await expect(commitOpenEdits()).resolves.toBeNull();
  });
});
