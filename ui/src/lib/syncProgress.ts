// The sync ring's arithmetic: a run's progress records folded into a percent
// that never goes back within the run, the progress text, and which failures
// count as quota failures. Pure apart from the translated fallback error text; the
// state holder lives in hooks/useSyncState.

import { translate } from "../i18n/translate";

export type SyncPhase =
  | "idle"
  | "connecting"
  | "scanning"
  | "downloading"
  | "merging"
  | "uploading"
  | "cleanup"
  | "done"
  | "failed";

export interface SyncProgress {
  phase: SyncPhase | string;
  current: number;
  total: number;
  bytesDone: number;
  bytesTotal: number;
}

export interface SyncStatus {
  running: boolean;
  progress: SyncProgress | null;
  lastError: string | null;
}

/** Percent bands per phase: [lower, upper used]. */
const BANDS: Record<string, [number, number]> = {
  idle: [0, 0],
  connecting: [0, 5],
  downloading: [14, 46],
  merging: [46, 61],
  uploading: [62, 94],
  cleanup: [94, 99],
  done: [100, 100],
  failed: [100, 100],
};

/** The percent of `record`, given how many records of its phase this run folded before it. */
export function syncProgressPercent(record: SyncProgress | null | undefined, before = 0): number {
  if (!record) return 0;
  const band = record.phase === "scanning" ? (before === 0 ? [6, 14] : [46, 46]) : (BANDS[record.phase] ?? [0, 0]);
  const [lower, upper] = band;
  if (upper <= lower) return upper;
  let fraction = 0;
  if (record.bytesTotal > 0) fraction = record.bytesDone / record.bytesTotal;
  else if (record.total > 0) fraction = record.current / record.total;
  fraction = Math.min(1, Math.max(0, fraction));
  return Math.floor(lower + (upper - lower) * fraction + 0.5);
}

export interface SyncProgressView {
  last: SyncProgress | null;
  floor: number;
  counts: Record<string, number>;
}

export const freshProgressView = (): SyncProgressView => ({ last: null, floor: 0, counts: {} });

/** Folds one record into the view; the very record folded last changes nothing. */
export function foldSyncProgress(view: SyncProgressView, record: SyncProgress | null | undefined): SyncProgressView {
  if (!record || record === view.last) return view;
  const before = view.counts[record.phase] ?? 0;
  return {
    last: record,
    floor: Math.max(view.floor, syncProgressPercent(record, before)),
    counts: { ...view.counts, [record.phase]: before + 1 },
  };
}

/** The progress text; the same in every language. */
export function syncProgressLabel(record: SyncProgress | null | undefined): string {
  if (!record) return "同步中…";
  const counter = record.total > 0 ? ` ${Math.min(record.current, record.total)}/${record.total}` : "";
  switch (record.phase) {
    case "connecting":
      return "正在连接…";
    case "scanning":
      return `正在比对${counter}`;
    case "downloading":
      return `正在下载${counter}`;
    case "merging":
      return "正在合并…";
    case "uploading":
      return `正在上传${counter}`;
    case "cleanup":
      return "正在清理…";
    case "done":
      return "同步完成";
    case "failed":
      return "同步失败";
    default:
      return "同步中…";
  }
}

// The host's texts of a sync that is not set up yet (its last error, the failure of
// sync_now), by provider; shown in the interface's language.
const NOT_CONFIGURED: Record<string, { key: string; fallback: string }> = {
  "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号": { key: "errors.syncNotConfigured.cloud", fallback: "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号" },
  "还没有配置同步：请在「设置 → 数据同步」里填写坚果云账号": { key: "errors.syncNotConfigured.webdav", fallback: "还没有配置同步：请在「设置 → 数据同步」里填写坚果云账号" },
};

/** A sync text of the host in the interface's language where the interface has its own. */
export function syncHostText(text: string): string {
  const known = NOT_CONFIGURED[text.trim()];
  return known ? translate(known.key, known.fallback) : text;
}

/** The text of a failed sync_now. */
export function syncFailureText(error: unknown): string {
  if (typeof error === "string") return syncHostText(error);
  if (error !== null && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message.trim() !== "") return syncHostText(message);
  }
  return translate("account.sync.failedFallback", "同步失败，请稍后重试");
}

/** The host's answer while another run is going on. */
export const isRunInProgressText = (text: string) => text.includes("还没结束");

export const isQuotaFailure = (text: string) => /额度|空间不足|配额|quota/i.test(text);

/** Local date as YYYY-MM-DD. */
export function localDayKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
