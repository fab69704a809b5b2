// The start-up of every window's page, in this order: the sound players, the root
// element, the settings' locale (read while the preferences mirror is brought up
// to date, and the main window's note list asked for behind them), the
// translations, and then the first render, already in the right language (and in the
// main window with the note list and categories the boot read). The
// inline script of index.html has set the theme and paper before this module runs.

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { bootListingSettled, readBootConfig, readBootListing } from "./api/bootConfig";
import { reconcileUiPrefs } from "./api/prefsMirror";
import { App } from "./App";
import { i18n, initI18n } from "./i18n";
import { prepareSounds } from "./lib/sounds";
import { parseViewParams } from "./lib/viewParams";
import { preloadView } from "./views/ViewRoot";

prepareSounds();

/** Throws "Missing root element" at once when the page has no #root; else boots. */
export function bootInterface(): Promise<void> {
  const rootElement = document.getElementById("root");
  if (!rootElement) throw new Error("Missing root element");
  return (async () => {
    // The settings and the preferences mirror are asked for at once, not one after the
    // other; the main window's note list right after them, so that it arrives while the
    // first render runs.
    const params = parseViewParams();
    const config = readBootConfig();
    const prefs = reconcileUiPrefs();
    prefs.catch(() => undefined);
    if (params.view === "main") readBootListing(prefs);
    // Every other view's script is fetched meanwhile.
    const view = preloadView(params);
    view.catch(() => undefined);
    let locale: string | undefined;
    try {
      locale = (await config)?.locale;
    } catch {
      locale = undefined;
    }
    await initI18n(locale);
    await prefs;
    await view.catch(() => undefined);
    // The main window renders once, already with its list: a render without it, its
    // paint and a second render would come before the rows. The index.html shell
    // shows the window's frame meanwhile.
    if (params.view === "main") await bootListingSettled();
    createRoot(rootElement).render(
      <StrictMode>
        <I18nextProvider i18n={i18n}>
          <App params={params} />
        </I18nextProvider>
      </StrictMode>,
    );
  })();
}
