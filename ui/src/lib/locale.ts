// Locale resolution of the interface: which of the three supported languages a
// language tag, the locale setting or the web view's language stands for.

export const SUPPORTED_LOCALES = ["zh-CN", "en-US", "zh-HK"] as const;
export type Locale = (typeof SUPPORTED_LOCALES)[number];
export const FALLBACK_LOCALE: Locale = "zh-CN";

/** The options of the settings panel's language choice: value, label key, built-in label. */
export const LOCALE_OPTIONS: readonly { value: Locale; labelKey: string; label: string }[] = [
  { value: "zh-CN", labelKey: "settings.locale.zhCN", label: "简体中文" },
  { value: "en-US", labelKey: "settings.locale.enUS", label: "English" },
  { value: "zh-HK", labelKey: "settings.locale.zhHK", label: "繁體中文" },
];

const ALIASES: Record<string, Locale> = {
  en: "en-US",
  "en-us": "en-US",
  zh: "zh-CN",
  "zh-cn": "zh-CN",
  "zh-hans": "zh-CN",
  "zh-sg": "zh-CN",
  "zh-hant": "zh-HK",
  "zh-hk": "zh-HK",
  "zh-mo": "zh-HK",
  "zh-tw": "zh-HK",
};

function canonical(tag: string): string {
  try {
    return Intl.getCanonicalLocales(tag)[0] ?? tag;
  } catch {
    return tag;
  }
}

/** The supported locale a language tag stands for, or undefined. */
export function resolveLocale(tag: string | null | undefined): Locale | undefined {
  const trimmed = (tag ?? "").trim();
  if (trimmed === "") return undefined;
  const canon = canonical(trimmed);
  const exact = SUPPORTED_LOCALES.find((l) => l === canon);
  if (exact) return exact;
  const parts = canon.toLowerCase().split("-");
  for (let n = parts.length; n > 0; n--) {
    const hit = ALIASES[parts.slice(0, n).join("-")];
    if (hit) return hit;
  }
  return undefined;
}

/** The configured locale resolved, else the web view's language resolved, else zh-CN. */
export function pickLocale(configured: string | null | undefined, webviewLanguage: string | null | undefined): Locale {
  return resolveLocale(configured) ?? resolveLocale(webviewLanguage) ?? FALLBACK_LOCALE;
}

export type MessageTable = { [key: string]: string | MessageTable };

/** A text with its `{{name}}` placeholders filled from `values` (a missing value gives ""). */
export const fillPlaceholders = (text: string, values?: Record<string, unknown>) =>
  text.replace(/\{\{\s*(\w+)\s*\}\}/g, (_m, name: string) => String(values?.[name] ?? ""));

const isTable = (v: unknown): v is MessageTable => v !== null && typeof v === "object" && !Array.isArray(v);

/**
 * The first table with the second laid over it: where both values are tables they are
 * merged the same way, otherwise the second's value replaces the first's. Neither input
 * is changed.
 */
export function deepMerge(first: MessageTable, second: MessageTable): MessageTable {
  const out: MessageTable = { ...first };
  for (const [key, value] of Object.entries(second)) {
    const base = out[key];
    out[key] = isTable(base) && isTable(value) ? deepMerge(base, value) : value;
  }
  return out;
}
