import { act, renderHook } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { useSyncState } from "./useSyncState";

vi.mock("../bridge", () => ({ listen: vi.fn(async () => () => undefined) }));

const idle = { running: false, progress: null, lastError: null };

test.each([
  ["the host's run goes on: no error, still running", { message: "上一次同步还没结束" }, true, null],
  ["a failure ends the run with its text", { code: "syncNetwork", message: "连不上青禾笔记云服务器，请检查网络" }, false,
    "连不上青禾笔记云服务器，请检查网络"],
])("%s", async (_name, failure, running, error) => {
  const commands = { syncNow: vi.fn(async () => Promise.reject(failure)), syncStatus: vi.fn(async () => idle) };
  const { result } = renderHook(() => useSyncState(commands, 60_000));
  await act(async () => result.current.trigger());
  expect(commands.syncNow).toHaveBeenCalledTimes(1);
  expect(result.current.running).toBe(running);
  expect(result.current.error).toBe(error);
});

test("a second trigger while sync_now is in flight is ignored, and success ends the run", async () => {
  let finish: (v: unknown) => void = () => undefined;
  const commands = { syncNow: vi.fn(() => new Promise((r) => (finish = r))), syncStatus: vi.fn(async () => idle) };
  const { result } = renderHook(() => useSyncState(commands, 60_000));
  act(() => result.current.trigger());
  act(() => result.current.trigger({ manual: false }));
  expect(commands.syncNow).toHaveBeenCalledTimes(1);
  expect(result.current.manual).toBe(true);
  expect(result.current.label).toBe("同步中…");
  await act(async () => finish({}));
  expect(result.current.running).toBe(false);
  expect(result.current.manual).toBe(false);
});
