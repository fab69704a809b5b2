import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { useCloudRevisionPolling, type SyncStateApi } from "./useSyncState";

const listeners = new Map<string, () => void>();
vi.mock("../bridge", () => ({
  listen: vi.fn(async (event: string, handler: () => void) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  }),
}));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(revs: string[]) {
  const trigger = vi.fn();
  const sync: SyncStateApi = { running: false, manual: false, percent: 0, label: null, error: null, trigger };
  let i = 0;
  const readRev = vi.fn(async () => revs[Math.min(i++, revs.length - 1)]);
  renderHook(() => useCloudRevisionPolling(sync, true, 2000, 30000, readRev));
  return { trigger, readRev };
}

test("the first check starts a run; then only a changed revision or 30 s does", async () => {
  const { trigger } = setup(["r1", "r1", "r1", "r2", "r2"]);
  await act(async () => vi.advanceTimersByTimeAsync(0));
  expect(trigger).toHaveBeenCalledTimes(1);
  expect(trigger).toHaveBeenLastCalledWith({ manual: false });
  await act(async () => vi.advanceTimersByTimeAsync(2000));
  expect(trigger).toHaveBeenCalledTimes(1);
  await act(async () => vi.advanceTimersByTimeAsync(2000));
  expect(trigger).toHaveBeenCalledTimes(2); // r2
  await act(async () => vi.advanceTimersByTimeAsync(30000));
  expect(trigger.mock.calls.length).toBeGreaterThanOrEqual(3); // 30 s since the last start
});

test("the 30 s fallback still starts runs after the wall clock is set back", async () => {
  const { trigger } = setup(["r1"]);
  await act(async () => vi.advanceTimersByTimeAsync(0));
  expect(trigger).toHaveBeenCalledTimes(1);
  vi.setSystemTime(Date.now() - 3600_000);
  await act(async () => vi.advanceTimersByTimeAsync(32000));
  expect(trigger).toHaveBeenCalledTimes(2);
});

test("cloud-changed starts a run only for a new revision", async () => {
  const { trigger } = setup(["r1", "r1", "r1", "r9"]);
  await act(async () => vi.advanceTimersByTimeAsync(0));
  trigger.mockClear();
  await act(async () => {
    listeners.get("cloud-changed")?.();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(trigger).not.toHaveBeenCalled();
  await act(async () => {
    listeners.get("cloud-changed")?.();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(trigger).toHaveBeenCalledTimes(1);
});

test("a hidden window checks every 30 s", async () => {
  const { readRev } = setup(["r1"]);
  await act(async () => vi.advanceTimersByTimeAsync(0));
  Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
  await act(async () => vi.advanceTimersByTimeAsync(2000)); // the timer started while visible
  const calls = readRev.mock.calls.length;
  await act(async () => vi.advanceTimersByTimeAsync(29000));
  expect(readRev.mock.calls.length).toBe(calls);
  await act(async () => vi.advanceTimersByTimeAsync(1000));
  expect(readRev.mock.calls.length).toBe(calls + 1);
  Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
});

test("a burst of cloud-changed notices reads the revision once while a read is under way", async () => {
  const trigger = vi.fn();
  const sync: SyncStateApi = { running: false, manual: false, percent: 0, label: null, error: null, trigger };
  let rev = "r1";
  const readRev = vi.fn(() => new Promise<string>((resolve) => setTimeout(() => resolve(rev), 100)));
  renderHook(() => useCloudRevisionPolling(sync, true, 60000, 60000, readRev));
  await act(async () => vi.advanceTimersByTimeAsync(200));
  readRev.mockClear();
  trigger.mockClear();
  rev = "r2";
  await act(async () => {
    for (let i = 0; i < 1000; i++) listeners.get("cloud-changed")?.();
    await vi.advanceTimersByTimeAsync(200);
  });
  expect(readRev).toHaveBeenCalledTimes(1);
  expect(trigger).toHaveBeenCalledTimes(1);
});
