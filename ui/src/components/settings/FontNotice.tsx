// The settings panel's notice of the interface font: its name, its rights
// holder and licence, and the licence text, which ships in this chunk.

import { useTranslation } from "react-i18next";
import licenceText from "@fontsource-variable/noto-sans-sc/LICENSE?raw";

export function FontNotice() {
  const { t } = useTranslation();
  return (
    <div className="py-2 text-11 text-ink-faint" data-settings-font-notice="">
      <p>{t("settings.fontNotice", { defaultValue: "界面字体：Noto Sans SC，© Google Inc.，依 SIL Open Font License 1.1 授权" })}</p>
      <details className="mt-1">
        <summary className="cursor-pointer text-ink-soft">{t("settings.fontLicence", { defaultValue: "字体许可证" })}</summary>
        <pre className="mt-1 max-h-48 overflow-y-auto whitespace-pre-wrap rounded bg-paper-deep/40 p-2 text-[10px]" data-settings-font-licence="">
          {licenceText}
        </pre>
      </details>
    </div>
  );
}
