// The settings panel's notice of the interface font: its name, its rights
// holder and licence, and a link that opens the licence text, which ships in
// this chunk, in a new browsing context. The desktop host shows the text's data
// URL in a viewer window of its own; a browser refuses a page's top-level data
// URLs, so there the link opens the same text through a blob URL.

import { useTranslation } from "react-i18next";
import licenceText from "@fontsource-variable/noto-sans-sc/LICENSE?raw";
import { transportKind } from "../../bridge";

const licenceDataUrl = `data:text/plain;charset=utf-8,${encodeURIComponent(licenceText)}`;
// Made at the first notice in a browser and kept for the page's life (a few
// kilobytes, the same each time), so a new context never finds it revoked.
let licenceBlobUrl: string | null = null;

function licenceHref(): string {
  if (transportKind() === "scheme") return licenceDataUrl;
  licenceBlobUrl ??= URL.createObjectURL(new Blob([licenceText], { type: "text/plain;charset=utf-8" }));
  return licenceBlobUrl;
}

export function FontNotice() {
  const { t } = useTranslation();
  return (
    <div className="py-2 text-11 text-ink-faint" data-settings-font-notice="">
      <p>{t("settings.fontNotice", { defaultValue: "界面字体：Noto Sans SC，© Google Inc.，依 SIL Open Font License 1.1 授权" })}</p>
      <a
        href={licenceHref()}
        target="_blank"
        rel="noopener noreferrer"
        className="mt-1 inline-block text-ink-soft underline"
        data-settings-font-licence=""
      >
        {t("settings.fontLicence", { defaultValue: "字体许可证" })}
      </a>
    </div>
  );
}
