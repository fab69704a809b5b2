// The about panel of the main window: product name, summary, licence notice and
// the links to the project and its licence.

import { useTranslation } from "react-i18next";
import { opener } from "../../bridge";

export const PROJECT_URL = "https://github.com/corvanta/zindle-vellix";
export const LICENSE_URL = "https://github.com/corvanta/zindle-vellix/blob/main/LICENSE";

const open = (url: string) => void opener.openUrl(url).catch(() => {});

export function AboutPanel({ onClose }: { onClose(): void }) {
  const { t } = useTranslation();
  return (
    <aside
      data-about-panel="true"
      className="flex h-full w-[360px] flex-col border-l"
      style={{ background: "var(--color-cloud)" }}
    >
      <header className="flex h-11 items-center justify-between px-4">
        <span className="text-sm font-medium">{t("about.title")}</span>
        <button type="button" title={t("about.closeTitle")} aria-label={t("about.closeTitle")} onClick={onClose}>
          <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
            <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
          </svg>
        </button>
      </header>
      <div className="flex flex-1 flex-col gap-5 overflow-y-auto p-4 [scrollbar-width:none]">
        <section>
          <h2 className="font-serif text-[20px]">{t("about.productName")}</h2>
          <p className="text-11">{t("about.summary")}</p>
          <p className="mt-2 text-11 opacity-70">
            Copyright (c) Corvanta and contributors.
            <br />
            Released under the MIT License.
          </p>
        </section>
        <p className="whitespace-pre-wrap font-mono text-11">
          {t("about.forkedFrom")}
          {"  "}
          {t("about.projectLinkLabel")}
          <button type="button" data-about-project-link="true" className="break-all text-left underline" onClick={() => open(PROJECT_URL)}>
            {PROJECT_URL}
          </button>
        </p>
        <section className="border-y py-2">
          <button
            type="button"
            data-about-license="true"
            className="flex w-full items-center justify-between text-sm"
            onClick={() => open(LICENSE_URL)}
          >
            <span className="flex items-center gap-2">
              <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
                <path d="M3 1h6l3 3v9H3z" fill="none" stroke="currentColor" />
              </svg>
              {t("about.license")}
            </span>
            <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
              <path d="M4 2h6v6M10 2L3 9" fill="none" stroke="currentColor" />
            </svg>
          </button>
        </section>
      </div>
    </aside>
  );
}
