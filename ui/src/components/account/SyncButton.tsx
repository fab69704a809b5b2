// The title bar's sync button: a ring with the percent while a run the user
// started is going on, else the refresh arrows (red after a failure).

import { useTranslation } from "react-i18next";
import type { SyncStateApi } from "../../hooks/useSyncState";
import { syncProgressLabel } from "../../lib/syncProgress";

const RADIUS = 11;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

export function SyncButton({ sync, className = "", iconSize = 14 }: { sync: SyncStateApi; className?: string; iconSize?: number }) {
  const { t } = useTranslation();
  const showing = sync.running && sync.manual;
  const state = showing ? "running" : sync.running ? "auto" : sync.error !== null ? "error" : "idle";
  const title = showing
    ? t("account.sync.progressTitle", { label: sync.label ?? syncProgressLabel(null), percent: sync.percent, defaultValue: "{{label}}（{{percent}}%）" })
    : sync.error !== null
      ? t("account.sync.failedTitle", { error: sync.error, defaultValue: "上次同步失败：{{error}}（点击重试）" })
      : t("account.sync.now", { defaultValue: "立即同步" });
  const color = showing
    ? "text-bamboo bg-bamboo-mist"
    : sync.error !== null
      ? "text-[#b4523f]"
      : "text-ink-faint hover:text-bamboo";
  return (
    <button
      type="button"
      className={`flex h-7 min-w-7 items-center justify-center rounded-md ${color} ${className}`}
      title={title}
      aria-label={title}
      aria-busy={sync.running}
      data-testid="main-sync-button"
      data-sync-state={state}
      {...(showing ? { "data-sync-percent": String(sync.percent) } : {})}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => sync.trigger({ manual: true })}
    >
      {showing ? (
        <span className="relative flex h-[26px] w-[26px] items-center justify-center">
          <svg width="26" height="26" viewBox="0 0 26 26" className="absolute inset-0">
            <circle cx="13" cy="13" r={RADIUS} fill="none" stroke="currentColor" strokeWidth="2" opacity="0.18" />
            <circle
              cx="13"
              cy="13"
              r={RADIUS}
              fill="none"
              stroke="currentColor"
              strokeWidth="2"
              strokeDasharray={CIRCUMFERENCE}
              strokeDashoffset={CIRCUMFERENCE * (1 - Math.max(0.02, sync.percent / 100))}
              transform="rotate(-90 13 13)"
              style={{ transition: "stroke-dashoffset 0.4s ease-out" }}
            />
          </svg>
          <span className="relative text-[10px] tabular-nums" data-testid="main-sync-percent">
            {sync.percent}
          </span>
        </span>
      ) : (
        <svg width={iconSize} height={iconSize} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
          <path d="M21 12a9 9 0 0 1-15.5 6.2L3 16" />
          <path d="M3 21v-5h5" />
          <path d="M3 12a9 9 0 0 1 15.5-6.2L21 8" />
          <path d="M21 3v5h-5" />
        </svg>
      )}
    </button>
  );
}
