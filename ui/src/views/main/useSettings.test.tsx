import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { AppConfig } from "../../lib/appConfig";
import { subscribeToasts } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";

// Each config_save waits until the test answers it.
const host = vi.hoisted(() => ({ saves: [] as { config: AppConfig; answer(stored: AppConfig): void }[] }));

vi.mock("../../api/commands", () => ({
  configGet: vi.fn(async () => ({})),
  configMigrateDataDir: vi.fn(),
  configSave: vi.fn(
    (config: AppConfig) =>
      new Promise<AppConfig>((resolve) => {
        host.saves.push({ config, answer: resolve });
      }),
  ),
}));
vi.mock("../../bridge", () => ({ emit: vi.fn(async () => undefined) }));
vi.mock("../../api/fileDialogs", () => ({ pickFolder: vi.fn() }));

import { useSettings } from "./useSettings";

const session = { changeStore: vi.fn(), setSettings: vi.fn() } as unknown as NoteSession;
const settings = (fontSize: number) => ({ dataDir: "/data", fontSize }) as unknown as AppConfig;

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.saves = [];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => vi.useRealTimers());

describe("settings saves", () => {
  test("a slow save's answer does not undo a change made meanwhile, and the newer change is stored after it", async () => {
    const { result } = renderHook(() => useSettings(session));
    act(() => result.current.loaded(settings(14)));
    act(() => result.current.onChange(settings(15)));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(host.saves.map((s) => s.config.fontSize)).toEqual([15]);
    act(() => result.current.onChange(settings(16)));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    // The second save waits for the first.
    expect(host.saves).toHaveLength(1);
    await act(async () => host.saves[0].answer(settings(15)));
    expect(result.current.config?.fontSize).toBe(16);
    expect(host.saves.map((s) => s.config.fontSize)).toEqual([15, 16]);
    await act(async () => host.saves[1].answer(settings(16)));
    expect(result.current.config?.fontSize).toBe(16);
  });

  test("the answer of the last change is taken as the stored record", async () => {
    const { result } = renderHook(() => useSettings(session));
    act(() => result.current.loaded(settings(14)));
    act(() => result.current.onChange(settings(40)));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    // The host clamps what it stores; the panel shows that.
    await act(async () => host.saves[0].answer(settings(24)));
    expect(result.current.config?.fontSize).toBe(24);
  });
});

describe("settings the host cannot read", () => {
  const damaged = { code: "json", message: "missing field `globalShortcut` at line 1 column 30" };

  test("leave the open note saving itself, as by default, and say in words that config.json is damaged", async () => {
    const shown: string[] = [];
    const stop = subscribeToasts((toast) => shown.push(toast.message));
    const setSettings = vi.fn();
    const { result } = renderHook(() => useSettings({ ...session, setSettings } as unknown as NoteSession));
    expect(setSettings).toHaveBeenLastCalledWith(null);
    act(() => result.current.unreadable(damaged));
    expect(setSettings).toHaveBeenLastCalledWith({ noteAutoSave: true, externalFileAutoSave: true });
    expect(result.current.config).toBeNull();
    expect(shown).toEqual(["设置文件 config.json 已损坏，无法读取，现按默认设置运行。它保持原样：修复或移走这个文件后，设置即可照常使用"]);
    stop();
  });
});
