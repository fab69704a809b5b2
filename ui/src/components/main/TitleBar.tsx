// The main window's own title bar: the product name, the selection count, the
// calendar, sync and account buttons and the window buttons; dragging it moves the
// window, a double click maximizes or restores it.

import type { MouseEvent, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { IconButton, type IconButtonProps } from "../IconButton";

export function TitleBar({
  selectionCount,
  maximized,
  syncButton,
  onCalendar,
  onAccount,
  onMinimize,
  onToggleMaximize,
  onClose,
  onStartDrag,
}: {
  selectionCount: number | null;
  maximized: boolean;
  syncButton?: ReactNode;
  onCalendar(): void;
  onAccount(): void;
  onMinimize(): void;
  onToggleMaximize(): void;
  onClose(): void;
  onStartDrag(): void;
}) {
  const { t } = useTranslation();
  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    if (e.button !== 0 || (e.target as Element).closest("button")) return;
    if (e.detail === 2) onToggleMaximize();
    else onStartDrag();
  };
  return (
    <div
      className="relative z-20 flex h-11 shrink-0 items-center gap-2 pr-1 pl-4 select-none"
      onMouseDown={onMouseDown}
      data-title-bar=""
    >
      <span className="font-display text-13 font-semibold text-ink">{t("app.name", { defaultValue: "青禾笔记" })}</span>
      {selectionCount !== null && (
        <span className="text-12 text-bamboo" data-title-selection="">
          {t("select.count", { count: selectionCount, defaultValue: "已选择 {{count}} 项" })}
        </span>
      )}
      <div className="ml-auto flex items-center gap-0.5">
        <TitleButton title={t("calendar.title", { defaultValue: "日历" })} onClick={onCalendar} data-calendar-button="">
          <rect x="3" y="5" width="18" height="16" rx="2" />
          <path d="M3 10h18M8 3v4M16 3v4" />
        </TitleButton>
        {syncButton}
        <TitleButton title={t("main.window.account", { defaultValue: "账号" })} onClick={onAccount} data-account-button="">
          <circle cx="12" cy="8" r="4" />
          <path d="M4 21a8 8 0 0 1 16 0" />
        </TitleButton>
        <span className="mx-1.5 h-4 w-px bg-paper-deep" />
        <TitleButton title={t("main.window.minimize", { defaultValue: "最小化" })} onClick={onMinimize}>
          <path d="M5 12h14" />
        </TitleButton>
        <TitleButton
          title={maximized ? t("main.window.restore", { defaultValue: "还原" }) : t("main.window.maximize", { defaultValue: "最大化" })}
          onClick={onToggleMaximize}
        >
          {maximized ? (
            <>
              <rect x="7" y="7" width="12" height="12" rx="1.5" />
              <path d="M5 15V6a1 1 0 0 1 1-1h9" />
            </>
          ) : (
            <rect x="5" y="5" width="14" height="14" rx="1.5" />
          )}
        </TitleButton>
        <TitleButton title={t("main.window.close", { defaultValue: "关闭" })} onClick={onClose} danger>
          <path d="M6 6l12 12M18 6 6 18" />
        </TitleButton>
      </div>
    </div>
  );
}

function TitleButton({ danger, ...props }: IconButtonProps & { danger?: boolean }) {
  return (
    <IconButton
      {...props}
      className={`flex h-8 w-9 items-center justify-center rounded-lg text-ink-soft ${danger ? "hover:bg-red-500 hover:text-white" : "hover:bg-paper-deep/60"}`}
      iconSize={15}
      strokeWidth={1.7}
    />
  );
}
