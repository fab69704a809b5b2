// The start-up of every window's page, in this order: the sound players, the root
// element, the settings' locale, the translations, the preferences mirror, and
// then the first render, already in the right language. The inline script of
// index.html has set the theme and paper before this module runs.

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { configGet } from "./api/commands";
import { reconcileUiPrefs } from "./api/prefsMirror";
import { App } from "./App";
import { i18n, initI18n } from "./i18n";
import { prepareSounds } from "./lib/sounds";
import { parseViewParams } from "./lib/viewParams";

prepareSounds();

/** Throws "Missing root element" at once when the page has no #root; else boots. */
export function bootInterface(): Promise<void> {
  const rootElement = document.getElementById("root");
  if (!rootElement) throw new Error("Missing root element");
  return (async () => {
    let locale: string | undefined;
    try {
      locale = (await configGet())?.locale;
    } catch {
      locale = undefined;
    }
    await initI18n(locale);
    await reconcileUiPrefs();
    createRoot(rootElement).render(
      <StrictMode>
        <I18nextProvider i18n={i18n}>
          <App params={parseViewParams()} />
        </I18nextProvider>
      </StrictMode>,
    );
  })();
}
