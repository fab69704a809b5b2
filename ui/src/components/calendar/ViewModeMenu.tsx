// The calendar's view menu: two weeks, month or year. It takes the focus, the arrows
// move through it, Escape closes it and gives the focus back to its button.

import { useTranslation } from "react-i18next";
import { useMenuKeyboard } from "../../hooks/useMenuKeyboard";

export type ViewMode = "week" | "month" | "year";

export function ViewModeMenu({ mode, onPick, onClose }: { mode: ViewMode; onPick(m: ViewMode): void; onClose(): void }) {
  const { t } = useTranslation();
  const keyboard = useMenuKeyboard<HTMLDivElement>(onClose);
  const entries = [
    ["week", t("calendar.weekView", { defaultValue: "周视图" })],
    ["month", t("calendar.monthView", { defaultValue: "月视图" })],
    ["year", t("calendar.yearView", { defaultValue: "年视图" })],
  ] as const;
  return (
    <div
      ref={keyboard.ref}
      role="menu"
      aria-label={t("calendar.switchView", { defaultValue: "切换视图" })}
      data-calendar-mode-menu=""
      onKeyDown={keyboard.onKeyDown}
      className="absolute top-7 right-0 z-30 w-[132px] rounded-xl border border-paper-deep bg-cloud py-1 shadow-lg"
    >
      {entries.map(([m, label]) => (
        <button
          key={m}
          type="button"
          role="menuitemradio"
          aria-checked={mode === m}
          data-calendar-mode={m}
          onClick={() => onPick(m)}
          className={`block w-full px-3 py-1 text-left text-12 ${mode === m ? "text-bamboo" : ""}`}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
