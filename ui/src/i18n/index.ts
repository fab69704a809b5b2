// The interface's translations: one i18next instance with the namespace
// `translation`, zh-CN as the default and fallback. en-US and zh-HK are handed to the
// library laid over zh-CN, so a key that a table lacks shows its zh-CN text; a key no
// table has shows the lookup's built-in default.
//
// Views look texts up with `t(key, { defaultValue: "<zh-CN text>", ...values })`.

import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { deepMerge, FALLBACK_LOCALE, pickLocale, SUPPORTED_LOCALES, type MessageTable } from "../lib/locale";
import enUS from "./en-US";
import zhCN from "./zh-CN";
import zhHK from "./zh-HK";
import { editorMessages } from "./editorMessages";

export { translate } from "./translate";

export const i18n = i18next;

/** The three tables as the translation library receives them. */
const zhCNTable = deepMerge(zhCN, editorMessages["zh-CN"]);
export const messageTables: Record<(typeof SUPPORTED_LOCALES)[number], MessageTable> = {
  "zh-CN": zhCNTable,
  "en-US": deepMerge(zhCNTable, deepMerge(enUS, editorMessages["en-US"])),
  "zh-HK": deepMerge(zhCNTable, deepMerge(zhHK, editorMessages["zh-HK"])),
};

let pending: Promise<unknown> | null = null;

function webviewLanguage(): string | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.language;
}

/** Sets the library up once; a second call returns the first call's pending result. */
export function initI18n(configuredLocale?: string | null): Promise<unknown> {
  if (pending) return pending;
  pending = i18next.use(initReactI18next).init({
    resources: Object.fromEntries(
      SUPPORTED_LOCALES.map((locale) => [locale, { translation: messageTables[locale] }]),
    ),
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

/** Follows a new locale setting; switches only when the shown language differs. */
export async function changeLocale(configuredLocale?: string | null): Promise<void> {
  const target = pickLocale(configuredLocale, webviewLanguage());
  if (!pending) {
    await initI18n(configuredLocale);
    return;
  }
  await pending;
  if (i18next.resolvedLanguage !== target && i18next.language !== target) {
    await i18next.changeLanguage(target);
  }
}
