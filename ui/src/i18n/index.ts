// The interface's translations: one i18next instance with the namespace
// `translation`, zh-CN as the default and fallback. en-US and zh-HK are handed to the
// library laid over zh-CN, so a key that a table lacks shows its zh-CN text; a key no
// table has shows the lookup's built-in default. zh-CN is in the page's first script;
// the other two tables are chunks of their own, fetched when their language is first
// shown (at start-up, or on a change of the locale setting).
//
// Views look texts up with `t(key, { defaultValue: "<zh-CN text>", ...values })`.

import i18next, { type BackendModule } from "i18next";
import { initReactI18next } from "react-i18next";
import { deepMerge, FALLBACK_LOCALE, pickLocale, SUPPORTED_LOCALES, type Locale, type MessageTable } from "../lib/locale";
import zhCN from "./zh-CN";
import { editorMessages } from "./editorMessages";

export { translate } from "./translate";

export const i18n = i18next;

const zhCNTable = deepMerge(zhCN, editorMessages["zh-CN"]);

const ownTables: Record<Exclude<Locale, "zh-CN">, () => Promise<MessageTable>> = {
  "en-US": () => import("./en-US").then((m) => m.default),
  "zh-HK": () => import("./zh-HK").then((m) => m.default),
};

/** A locale's table as the translation library receives it: its own texts laid over zh-CN. */
export async function messageTable(locale: Locale): Promise<MessageTable> {
  if (locale === "zh-CN") return zhCNTable;
  return deepMerge(zhCNTable, deepMerge(await ownTables[locale](), editorMessages[locale]));
}

/** Hands the library the tables it has not got yet, when a language is first used. */
const lazyTables: BackendModule = {
  type: "backend",
  init() {},
  read(language, _namespace, callback) {
    const locale = SUPPORTED_LOCALES.find((l) => l === language);
    if (!locale) return callback(null, {});
    messageTable(locale).then(
      (table) => callback(null, table),
      (error: unknown) => callback(error instanceof Error ? error : new Error(String(error)), false),
    );
  },
};

let pending: Promise<unknown> | null = null;

function webviewLanguage(): string | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.language;
}

/** The language the interface shows for a locale setting (the web view's language when the setting names none). */
export function shownLocale(configuredLocale?: string | null): Locale {
  return pickLocale(configuredLocale, webviewLanguage());
}

/** Sets the library up once; a second call returns the first call's pending result. */
export function initI18n(configuredLocale?: string | null): Promise<unknown> {
  if (pending) return pending;
  pending = i18next.use(initReactI18next).use(lazyTables).init({
    resources: { [FALLBACK_LOCALE]: { translation: zhCNTable } },
    partialBundledLanguages: true,
    lng: pickLocale(configuredLocale, webviewLanguage()),
    fallbackLng: FALLBACK_LOCALE,
    supportedLngs: [...SUPPORTED_LOCALES],
    ns: ["translation"],
    defaultNS: "translation",
    interpolation: { escapeValue: false },
    returnEmptyString: false,
    returnNull: false,
  });
  return pending;
}

// The library takes a new language only once its table has arrived, so a switch is
// compared with the shown language after the switches asked for before it.
let switching: Promise<unknown> = Promise.resolve();

/** Follows a new locale setting; switches only when the shown language differs. */
export function changeLocale(configuredLocale?: string | null): Promise<void> {
  const target = shownLocale(configuredLocale);
  if (!pending) return initI18n(configuredLocale).then(() => undefined);
  const started = pending;
  const step = switching.then(async () => {
    await started;
    if (i18next.resolvedLanguage !== target && i18next.language !== target) {
      await i18next.changeLanguage(target);
    }
  });
  switching = step.catch(() => undefined);
  return step;
}
