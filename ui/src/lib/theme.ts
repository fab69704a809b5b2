// Colour theme and paper tone of a window: two attributes on the document element,
// `data-theme` (the resolved theme) and `data-paper` (absent for the default tone),
// which switch the colour tokens of styles/tokens.css. The chosen option lives in
// the shared local storage, so every window follows a change.

import { readString, STORAGE_KEYS, writeString } from "./storage";

export type ThemeOption = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const THEME_OPTIONS: readonly ThemeOption[] = ["light", "dark", "system"];

export const PAPER_TONES = [
  { value: "default", labelKey: "settings.paper.default", label: "默认", swatch: "#fafafa" },
  { value: "rice", labelKey: "settings.paper.rice", label: "米白纸", swatch: "#f2eee4" },
  { value: "green", labelKey: "settings.paper.green", label: "护眼绿", swatch: "#e2ede0" },
  { value: "blue", labelKey: "settings.paper.blue", label: "雾蓝灰", swatch: "#e3eaf0" },
  { value: "pink", labelKey: "settings.paper.pink", label: "藕粉", swatch: "#f1e3e4" },
  { value: "lavender", labelKey: "settings.paper.lavender", label: "薰衣草", swatch: "#e8e4f0" },
  { value: "gray", labelKey: "settings.paper.gray", label: "云灰", swatch: "#e7e8e7" },
  { value: "kraft", labelKey: "settings.paper.kraft", label: "牛皮纸", swatch: "#ede4d2" },
] as const;
export type PaperTone = (typeof PAPER_TONES)[number]["value"];

const TRANSITION_CLASS = "theme-transition";
const TRANSITION_MS = 400;
const DARK_QUERY = "(prefers-color-scheme: dark)";

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
}

export function isThemeOption(value: unknown): value is ThemeOption {
  return value === "light" || value === "dark" || value === "system";
}

export function isPaperTone(value: unknown): value is PaperTone {
  return PAPER_TONES.some((tone) => tone.value === value);
}

/** "system" follows the dark-scheme media query; the other options stand for themselves. */
export function resolveTheme(option: ThemeOption, systemDark = darkQuery()?.matches ?? false): ResolvedTheme {
  if (option === "system") return systemDark ? "dark" : "light";
  return option;
}

/** An `AppConfig.theme` value as an option: empty or unknown means "system". */
export function themeOptionOf(value: unknown): ThemeOption {
  return isThemeOption(value) ? value : "system";
}

let transitionTimer: ReturnType<typeof setTimeout> | undefined;

function withTransition(change: () => void): void {
  const root = document.documentElement;
  root.classList.add(TRANSITION_CLASS);
  change();
  clearTimeout(transitionTimer);
  transitionTimer = setTimeout(() => root.classList.remove(TRANSITION_CLASS), TRANSITION_MS);
}

/** Stores the option and the resolved theme and sets `data-theme`. */
export function applyTheme(option: ThemeOption): ResolvedTheme {
  const resolved = resolveTheme(option);
  writeString(STORAGE_KEYS.themeOption, option);
  writeString(STORAGE_KEYS.themeResolved, resolved);
  const root = document.documentElement;
  if (root.getAttribute("data-theme") !== resolved) withTransition(() => root.setAttribute("data-theme", resolved));
  return resolved;
}

export function readThemeOption(): ThemeOption {
  return themeOptionOf(readString(STORAGE_KEYS.themeOption));
}

/** Stores the tone and sets `data-paper` (removed at once for the default tone). */
export function applyPaper(tone: PaperTone): void {
  writeString(STORAGE_KEYS.paperOption, tone);
  const root = document.documentElement;
  if (tone === "default") {
    root.removeAttribute("data-paper");
  } else if (root.getAttribute("data-paper") !== tone) {
    withTransition(() => root.setAttribute("data-paper", tone));
  }
}

export function readPaperOption(): PaperTone {
  const stored = readString(STORAGE_KEYS.paperOption);
  return isPaperTone(stored) ? stored : "default";
}

let stopFollower: (() => void) | null = null;

/**
 * While the option is "system", re-applies the theme on every change of the system
 * colour scheme. One follower per window: starting one stops the previous. Returns
 * the stop function.
 */
export function followSystemTheme(option: ThemeOption): () => void {
  stopFollower?.();
  stopFollower = null;
  const query = darkQuery();
  if (option !== "system" || !query) return () => {};
  const onChange = () => applyTheme("system");
  query.addEventListener("change", onChange);
  const stop = () => {
    query.removeEventListener("change", onChange);
    if (stopFollower === stop) stopFollower = null;
  };
  stopFollower = stop;
  return stop;
}

/** Re-applies the stored theme and paper when another window writes them. */
export function syncThemeAcrossWindows(): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || event.key === STORAGE_KEYS.themeOption || event.key === STORAGE_KEYS.paperOption) {
      applyTheme(readThemeOption());
      applyPaper(readPaperOption());
    }
  };
  window.addEventListener("storage", onStorage);
  return () => window.removeEventListener("storage", onStorage);
}

export const LINE_HEIGHT_DEFAULT = 1.9;
export const LINE_HEIGHT_MIN = 1.2;
export const LINE_HEIGHT_MAX = 2.6;

/** The editor line height: 1.9 unless a finite number above 0, then limited to 1.2..2.6. */
export function clampLineHeight(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return LINE_HEIGHT_DEFAULT;
  return Math.min(LINE_HEIGHT_MAX, Math.max(LINE_HEIGHT_MIN, value));
}

export function formatLineHeight(value: unknown): string {
  return `${clampLineHeight(value).toFixed(1)}×`;
}
