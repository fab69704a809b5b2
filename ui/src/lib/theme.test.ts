import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { applyPaper, applyTheme, clampLineHeight, followSystemTheme, formatLineHeight, readPaperOption, readThemeOption, syncThemeAcrossWindows } from "./theme";

let dark = false;
const listeners = new Set<() => void>();

beforeEach(() => {
  dark = false;
  listeners.clear();
  window.matchMedia = vi.fn().mockImplementation(() => ({
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  })) as unknown as typeof window.matchMedia;
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-paper");
});

afterEach(() => vi.useRealTimers());

const flipSystem = (value: boolean) => {
  dark = value;
  listeners.forEach((fn) => fn());
};

describe("applyTheme", () => {
  test.each([
    { option: "light", systemDark: true, want: "light" },
    { option: "dark", systemDark: false, want: "dark" },
    { option: "system", systemDark: true, want: "dark" },
    { option: "system", systemDark: false, want: "light" },
  ] as const)("$option with dark system $systemDark", ({ option, systemDark, want }) => {
    dark = systemDark;
    expect(applyTheme(option)).toBe(want);
    expect(document.documentElement.getAttribute("data-theme")).toBe(want);
    expect(localStorage.getItem("theme-option")).toBe(option);
    expect(localStorage.getItem("theme-resolved")).toBe(want);
  });

  test("a change adds the transition class for 400 ms", () => {
    vi.useFakeTimers();
    applyTheme("dark");
    const root = document.documentElement;
    expect(root.classList.contains("theme-transition")).toBe(true);
    vi.advanceTimersByTime(399);
    expect(root.classList.contains("theme-transition")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(root.classList.contains("theme-transition")).toBe(false);
  });
});

describe("followSystemTheme", () => {
  test("follows the system scheme only for the system option", () => {
    applyTheme("system");
    followSystemTheme("system");
    flipSystem(true);
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    applyTheme("light");
    followSystemTheme("light");
    flipSystem(false);
    flipSystem(true);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });
  test("starting a follower stops the previous one", () => {
    followSystemTheme("system");
    followSystemTheme("system");
    expect(listeners.size).toBe(1);
  });
});

describe("paper", () => {
  test("kraft then default removes the attribute", () => {
    applyPaper("kraft");
    expect(document.documentElement.getAttribute("data-paper")).toBe("kraft");
    applyPaper("default");
    expect(document.documentElement.hasAttribute("data-paper")).toBe(false);
    expect(readPaperOption()).toBe("default");
  });
  test.each([
    { stored: "lavender", want: "lavender" },
    { stored: "purple", want: "default" },
    { stored: null, want: "default" },
  ])("stored $stored reads $want", ({ stored, want }) => {
    if (stored !== null) localStorage.setItem("paper-option", stored);
    expect(readPaperOption()).toBe(want);
  });
  test.each([
    { stored: "dark", want: "dark" },
    { stored: "", want: "system" },
    { stored: "blue", want: "system" },
  ])("stored theme $stored reads $want", ({ stored, want }) => {
    localStorage.setItem("theme-option", stored);
    expect(readThemeOption()).toBe(want);
  });
});

describe("syncThemeAcrossWindows", () => {
  test.each([
    { key: "theme-option", applies: true },
    { key: "paper-option", applies: true },
    { key: null, applies: true },
    { key: "zindle:note-sort:v1", applies: false },
  ])("storage event for $key", ({ key, applies }) => {
    const stop = syncThemeAcrossWindows();
    localStorage.setItem("theme-option", "dark");
    localStorage.setItem("paper-option", "green");
    window.dispatchEvent(new StorageEvent("storage", { key }));
    expect(document.documentElement.getAttribute("data-theme")).toBe(applies ? "dark" : null);
    expect(document.documentElement.getAttribute("data-paper")).toBe(applies ? "green" : null);
    stop();
  });
});

describe("line height", () => {
  test.each([
    [0, 1.9],
    ["2", 1.9],
    [NaN, 1.9],
    [Infinity, 1.9],
    [-1, 1.9],
    [3, 2.6],
    [1, 1.2],
    [2.2, 2.2],
  ])("%s -> %s", (input, want) => {
    expect(clampLineHeight(input)).toBe(want);
  });
  test("formats with one decimal and ×", () => {
    expect(formatLineHeight(1.9)).toBe("1.9×");
    expect(formatLineHeight(2)).toBe("2.0×");
  });
});
