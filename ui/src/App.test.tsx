import { act, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { i18n, initI18n } from "./i18n";

const host = vi.hoisted(() => ({
  config: { theme: "light", locale: "zh-CN" } as Record<string, unknown>,
  listeners: new Map<string, (payload: unknown) => void>(),
}));

vi.mock("./api/commands", () => ({
  configGet: vi.fn(async () => host.config),
  clipboardReadText: vi.fn(),
  clipboardWriteText: vi.fn(),
}));

vi.mock("./bridge", () => ({
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    host.listeners.set(event, handler);
    return () => host.listeners.delete(event);
  }),
}));

// The main window and the calendar have their own tests; here they only need to mark their view.
vi.mock("./views/MainWindowEntry", () => ({ MainWindowEntry: () => <div data-view="main" /> }));
vi.mock("./views/CalendarWindow", () => ({ CalendarWindow: () => <div data-view="calendar" /> }));
vi.mock("./views/NoteTile", () => ({ NoteTile: () => <div data-view="tile" /> }));

import { App, isWindowsPlatform, prunedImagesText } from "./App";
import { preloadView } from "./views/ViewRoot";

beforeAll(async () => {
  await initI18n("zh-CN");
  // The boot fetches a window's view before its first render; so do these tests.
  await preloadView({ view: "calendar" });
  await preloadView({ view: "tile" });
  window.matchMedia = vi.fn().mockImplementation(() => ({
    matches: false,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
});

beforeEach(async () => {
  host.config = { theme: "light", locale: "zh-CN" };
  host.listeners.clear();
  await i18n.changeLanguage("zh-CN");
});

const emit = (event: string, payload: unknown) => act(() => host.listeners.get(event)?.(payload));

describe("App", () => {
  test("applies the stored settings, then follows config-changed without reloading", async () => {
    render(<App params={{ view: "calendar" }} />);
    await vi.waitFor(() => expect(document.documentElement.getAttribute("data-theme")).toBe("light"));
    expect(document.querySelector('[data-view="calendar"]')).toBeInTheDocument();
    emit("config-changed", { theme: "dark", locale: "en-US" });
    await vi.waitFor(() => expect(i18n.language).toBe("en-US"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("theme-option")).toBe("dark");
  });

  test("a config-changed that comes before the stored settings is not undone by them", async () => {
    const answers: ((config: Record<string, unknown>) => void)[] = [];
    const { configGet } = await import("./api/commands");
    vi.mocked(configGet).mockImplementation(
      () => new Promise((resolve) => answers.push(resolve as (c: Record<string, unknown>) => void)) as ReturnType<
        typeof configGet
      >,
    );
    try {
      render(<App params={{ view: "calendar" }} />);
      await vi.waitFor(() => expect(host.listeners.has("config-changed")).toBe(true));
      emit("config-changed", { theme: "dark", locale: "zh-CN" });
      expect(localStorage.getItem("theme-option")).toBe("dark");
      await act(async () => answers.forEach((answer) => answer({ theme: "light", locale: "zh-CN" })));
      expect(localStorage.getItem("theme-option")).toBe("dark");
    } finally {
      vi.mocked(configGet).mockImplementation(async () => host.config);
    }
  });

  test.each([
    { view: "main", payload: 3, toast: "已清理 3 张没被笔记用到的图片（在数据目录 .zindle-trash/orphan-images 里可找回）" },
    { view: "main", payload: 0, toast: null },
    { view: "main", payload: "7", toast: null },
    { view: "tile", payload: 3, toast: null },
  ] as const)("images-pruned $payload in the $view view", async ({ view, payload, toast }) => {
    render(<App params={{ view } as never} />);
    await act(async () => {});
    emit("images-pruned", payload);
    if (toast) expect(screen.getByRole("alert")).toHaveTextContent(toast);
    else expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("Alt+Space", () => {
  test.each([
    { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", cancelled: true },
    { userAgent: "Mozilla/5.0 (X11; Linux x86_64)", cancelled: false },
  ])("in $userAgent", async ({ userAgent, cancelled }) => {
    const ua = vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
    const platform = vi.spyOn(navigator, "platform", "get").mockReturnValue("");
    render(<App params={{ view: "main" }} />);
    await act(async () => {});
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press({ altKey: true, code: "Space" })).toBe(cancelled);
    expect(press({ altKey: false, code: "Space" })).toBe(false);
    ua.mockRestore();
    platform.mockRestore();
  });
});

describe("platform and notice helpers", () => {
  test.each([
    { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", platform: "", want: true },
    { userAgent: "Mozilla/5.0 (X11; Linux x86_64)", platform: "Win32", want: true },
    { userAgent: "Mozilla/5.0 (X11; Linux x86_64)", platform: "Linux x86_64", want: false },
  ])("$userAgent / $platform", ({ userAgent, platform, want }) => {
    expect(isWindowsPlatform({ userAgent, platform })).toBe(want);
  });
  test.each([
    [5, "已清理 5 张没被笔记用到的图片（在数据目录 .zindle-trash/orphan-images 里可找回）"],
    [0, null],
    [-2, null],
    [null, null],
    [NaN, null],
  ])("%s images", (payload, want) => {
    expect(prunedImagesText(payload)).toBe(want);
  });
});
