// The calendar's header: the steps back and forward for the shown period, the
// selected day as the title with its month picker, back to today, the view menu,
// search and, in the calendar window, its layer, capsule, maximise and close buttons.

import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { MonthPicker } from "./MonthPicker";
import { named } from "./named";
import type { CalendarPeriod } from "./useCalendarPeriod";
import { ViewModeMenu } from "./ViewModeMenu";

const headerButton = "rounded-md px-1.5 py-0.5 text-13 text-ink-soft hover:bg-paper-deep/60";

export interface CalendarHeaderProps {
  period: CalendarPeriod;
  variant: "window" | "panel";
  isMaximized?: boolean;
  onToggleMaximize?(): void;
  onCollapseCapsule?(): void;
  onClose?(): void;
  layerMenu?: ReactNode;
  onToggleSearch(): void;
}

export function CalendarHeader({ period: p, variant, isMaximized, onToggleMaximize, onCollapseCapsule, onClose, layerMenu, onToggleSearch }: CalendarHeaderProps) {
  const { t } = useTranslation();
  const [modeMenu, setModeMenu] = useState(false);
  const [picker, setPicker] = useState(false);
  const nav =
    p.mode === "month" ? (
      <>
        <button type="button" className={headerButton} {...named(t("calendar.prevYear", { defaultValue: "上一年" }))} onClick={() => p.stepMonths(-12)}>«</button>
        <button type="button" className={headerButton} {...named(t("calendar.prevMonth", { defaultValue: "上一月" }))} onClick={() => p.stepMonths(-1)}>‹</button>
      </>
    ) : p.mode === "week" ? (
      <button type="button" className={headerButton} {...named(t("calendar.prevWeeks", { defaultValue: "上两周" }))} onClick={() => p.stepWeeks(-1)}>‹</button>
    ) : null;
  const navNext =
    p.mode === "month" ? (
      <>
        <button type="button" className={headerButton} {...named(t("calendar.nextMonth", { defaultValue: "下一月" }))} onClick={() => p.stepMonths(1)}>›</button>
        <button type="button" className={headerButton} {...named(t("calendar.nextYear", { defaultValue: "下一年" }))} onClick={() => p.stepMonths(12)}>»</button>
      </>
    ) : p.mode === "week" ? (
      <button type="button" className={headerButton} {...named(t("calendar.nextWeeks", { defaultValue: "下两周" }))} onClick={() => p.stepWeeks(1)}>›</button>
    ) : null;

  return (
    <div className="flex items-center gap-1 border-b border-paper-deep px-3 py-2" data-calendar-header="">
      {nav}
      <div className="relative">
        <button
          type="button"
          data-calendar-title=""
          aria-haspopup="dialog"
          aria-expanded={picker}
          onClick={() => setPicker((o) => !o)}
          className="rounded-md px-1 text-14 font-medium hover:bg-paper-deep/60"
        >
          {p.selected.replaceAll("-", ".")}
        </button>
        {picker && <MonthPicker year={p.shown.y} month={p.shown.m} onCancel={() => setPicker(false)} onJump={(y, m) => {
              setPicker(false);
              p.jumpTo(y, m);
            }} />}
      </div>
      {navNext}
      <div className="ml-auto flex items-center gap-1">
        <button
          type="button"
          className={headerButton}
          title={t("calendar.today", { defaultValue: "回到今天" })}
          onClick={p.goToday}
        >
          {t("calendar.todayShort", { defaultValue: "今" })}
        </button>
        <div className="relative">
          <button
            type="button"
            data-calendar-mode-toggle=""
            aria-haspopup="menu"
            aria-expanded={modeMenu}
            className={headerButton}
            {...named(t("calendar.switchView", { defaultValue: "切换视图" }))}
            onClick={() => setModeMenu((o) => !o)}
          >
            ▦
          </button>
          {modeMenu && <ViewModeMenu mode={p.mode} onPick={(m) => {
                setModeMenu(false);
                p.setMode(m);
              }} onClose={() => setModeMenu(false)} />}
        </div>
        <button type="button" className={headerButton} {...named(t("calendar.search", { defaultValue: "搜索" }))} onClick={onToggleSearch}>
          ⌕
        </button>
        {variant === "window" && (
          <>
            <span className="mx-1 h-4 w-px bg-paper-deep" />
            {layerMenu}
            {onCollapseCapsule && (
              <button type="button" className={headerButton} {...named(t("calendar.capsule", { defaultValue: "收成胶囊" }))} data-calendar-capsule-fold="" onClick={onCollapseCapsule}>
                ◌
              </button>
            )}
            <button type="button" className={headerButton} {...named(isMaximized ? t("calendar.restore", { defaultValue: "还原" }) : t("calendar.maximize", { defaultValue: "最大化" }))} onClick={onToggleMaximize}>
              □
            </button>
            <button type="button" className={headerButton} {...named(t("common.close", { defaultValue: "关闭" }))} onClick={onClose}>
              ×
            </button>
          </>
        )}
      </div>
    </div>
  );
}
