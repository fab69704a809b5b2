import { act, renderHook } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { listen } from "../bridge";
import { subscribeToasts, type Toast } from "../lib/toast";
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

test("every finished run's new conflicts are toasted, naming them, from manual and automatic runs alike", async () => {
  const handlers = new Map<string, (payload: unknown) => void>();
  vi.mocked(listen).mockImplementation(async (event, handler) => {
    handlers.set(event, (payload) => handler(payload, { event, payload } as Parameters<typeof handler>[1]));
    return () => undefined;
  });
  const toasts: Toast[] = [];
  const stop = subscribeToasts((t) => toasts.push(t));
  const commands = { syncNow: vi.fn(async () => ({})), syncStatus: vi.fn(async () => idle) };
  renderHook(() => useSyncState(commands, 60_000));
  await act(async () => undefined);
  const conflict = { path: "notes/n1_Plan.md", copyPath: "notes/n2_Plan（desk）.md", reason: "云端与本地都改过这份文件" };
  act(() => handlers.get("sync://finished")?.({ conflicts: [conflict] }));
  act(() => handlers.get("sync://finished")?.({ conflicts: [conflict] }));
  act(() => handlers.get("sync://finished")?.({ conflicts: [] }));
  stop();
  expect(toasts.map((t) => [t.type, t.message])).toEqual([
    ["warning", "同步有 1 处冲突：「Plan」（另一版本在「Plan（desk）」）"],
  ]);
});

test("an idle status answer like the last one renders nothing, a new failure renders once", async () => {
  vi.useFakeTimers();
  try {
    let status: { running: boolean; progress: null; lastError: string | null } = idle;
    const commands = { syncNow: vi.fn(async () => ({})), syncStatus: vi.fn(async () => status) };
    let renders = 0;
    renderHook(() => {
      renders += 1;
      return useSyncState(commands, 1000);
    });
    const poll = () => act(async () => vi.advanceTimersByTimeAsync(1000));
    await poll();
    const settled = renders;
    await poll();
    await poll();
    expect(commands.syncStatus).toHaveBeenCalledTimes(3);
    expect(renders).toBe(settled);
    status = { ...idle, lastError: "连不上 WebDAV 服务器" };
    await poll();
    await poll();
    expect(renders).toBe(settled + 1);
  } finally {
    vi.useRealTimers();
  }
});
