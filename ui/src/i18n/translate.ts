// Texts for code outside React (lib, api, the session): the one i18next instance,
// without the React binding, so pure modules reach the translations through here.

import i18next from "i18next";
import { fillPlaceholders } from "../lib/locale";

/** Translates outside React with the current language; before set-up, the built-in text. */
export function translate(key: string, defaultValue: string, values?: Record<string, unknown>): string {
  if (!i18next.isInitialized) return fillPlaceholders(defaultValue, values);
  return i18next.t(key, { ...values, defaultValue });
}
