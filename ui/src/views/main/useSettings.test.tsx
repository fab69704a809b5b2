import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { AppConfig } from "../../lib/appConfig";
import { subscribeToasts } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";

// Each config_save waits until the test answers it; config_get answers what the host
// holds, and the test can announce settings as the host does.
const host = vi.hoisted(() => ({
  saves: [] as { config: AppConfig; keys?: string[]; answer(stored: AppConfig): void; refuse(error: unknown): void }[],
  stored: {} as AppConfig,
  announce: (_config: AppConfig) => {},
}));

vi.mock("../../api/commands", () => ({
  configGet: vi.fn(async () => host.stored),
  configMigrateDataDir: vi.fn(),
  configSave: vi.fn(
    (config: AppConfig, keys?: string[]) =>
      new Promise<AppConfig>((resolve, reject) => {
        host.saves.push({ config, keys, answer: resolve, refuse: reject });
      }),
  ),
}));
vi.mock("../../bridge", () => ({
  emit: vi.fn(async () => undefined),
  listen: vi.fn(async (_event: string, handler: (config: AppConfig) => void) => {
    host.announce = handler;
    return () => {};
  }),
}));
vi.mock("../../api/fileDialogs", () => ({ pickFolder: vi.fn() }));

import { useSettings } from "./useSettings";

const session = { changeStore: vi.fn(), setSettings: vi.fn() } as unknown as NoteSession;
const settings = (fontSize: number) => ({ dataDir: "/data", fontSize }) as unknown as AppConfig;

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.saves = [];
  host.stored = settings(14);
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

describe("settings the host changes meanwhile", () => {
  // The tray switched closeToTray off and a closed tile left its size, after this
  // window read the settings.
  const read = { dataDir: "/data", theme: "light", fontSize: 14, closeToTray: true } as AppConfig;
  const hostNow = { ...read, closeToTray: false, surfaceSizes: { noteTile: [400, 330] } } as unknown as AppConfig;

  test("a save stores the keys changed here over the host's settings as they are then", async () => {
    const { result } = renderHook(() => useSettings(session));
    act(() => result.current.loaded(read));
    host.stored = hostNow;
    act(() => result.current.onChange({ ...read, theme: "dark" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(host.saves).toHaveLength(1);
    expect(host.saves[0].config).toMatchObject({ theme: "dark", closeToTray: false, surfaceSizes: { noteTile: [400, 330] } });
    // The host lays only these over what it holds as it stores them.
    expect(host.saves[0].keys).toEqual(["theme"]);
  });

  test("settings the host announces are taken in, and edits not stored yet stay over them", async () => {
    const { result } = renderHook(() => useSettings(session));
    act(() => result.current.loaded(read));
    await act(async () => host.announce(hostNow));
    expect(result.current.config?.closeToTray).toBe(false);
    act(() => result.current.onChange({ ...result.current.config!, fontSize: 18 }));
    await act(async () => host.announce({ ...hostNow, autostart: true }));
    expect(result.current.config).toMatchObject({ fontSize: 18, closeToTray: false, autostart: true });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    // A failed save keeps its edit for the next one.
    host.stored = { ...hostNow, autostart: true } as AppConfig;
    await act(async () => host.saves[0].refuse({ code: "desktopConfig", message: "refused" }));
    act(() => result.current.onChange({ ...result.current.config!, theme: "dark" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(host.saves[1].config).toMatchObject({ fontSize: 18, theme: "dark", closeToTray: false, autostart: true });
    expect(host.saves[1].keys?.sort()).toEqual(["fontSize", "theme"]);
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
