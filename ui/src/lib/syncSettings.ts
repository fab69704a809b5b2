// The WebDAV sync settings form: what the fields start from, the record a save
// sends, and the warnings the form shows. No React, no bridge.

import { localDateKey } from "./todoDates";

export type SyncProvider = "webdav" | "cloud";

/** The sync settings record of sync.json, as `sync_config_save` takes it. */
export interface SyncConfigRecord {
  provider: SyncProvider;
  enabled: boolean;
  serverUrl: string;
  account: string;
  remoteDir: string;
  deviceName: string;
  syncImages: boolean;
  autoIntervalMinutes: number;
  lastSyncAt?: string | null;
  lastResult?: string | null;
  kdfIterations?: number | null;
}

/** The record with whether each secret is stored, as the sync settings commands answer. */
export interface SyncConfigView extends SyncConfigRecord {
  hasPassword: boolean;
  hasPassphrase: boolean;
}

/** The bytes the sync runs moved (sync-usage.json). */
export interface SyncUsage {
  version: number;
  month: string;
  monthUp: number;
  monthDown: number;
  totalUp: number;
  totalDown: number;
  lastAt: string | null;
  syncCount: number;
}

export interface SyncForm {
  provider: SyncProvider;
  serverUrl: string;
  account: string;
  remoteDir: string;
  deviceName: string;
  /** Typed in this form; empty keeps the stored one. */
  password: string;
  passphrase: string;
}

export function formOf(view: SyncConfigView): SyncForm {
  return {
    provider: view.provider,
    serverUrl: view.serverUrl,
    account: view.account,
    remoteDir: view.remoteDir,
    deviceName: view.deviceName,
    password: "",
    passphrase: "",
  };
}

/**
 * The form on another provider. A cloud log-in keeps the service's address and
 * the account's e-mail address in `serverUrl` and `account`: neither is a WebDAV
 * server or user, so the WebDAV fields start empty rather than send the WebDAV
 * password there; back on the cloud they are the loaded ones again. The cloud
 * form has no secrets: what was typed for WebDAV is dropped, since saved with
 * the cloud the password would replace the log-in token (and go to the service
 * as one) and the passphrase the account's escrowed key.
 */
export function formOnProvider(loaded: SyncConfigView, form: SyncForm, provider: SyncProvider): SyncForm {
  if (provider === "cloud") {
    const cloud = { ...form, provider, password: "", passphrase: "" };
    return loaded.provider === "cloud" ? { ...cloud, serverUrl: loaded.serverUrl, account: loaded.account } : cloud;
  }
  if (loaded.provider !== "cloud") return { ...form, provider };
  return {
    ...form,
    provider,
    serverUrl: form.serverUrl === loaded.serverUrl ? "" : form.serverUrl,
    account: form.account === loaded.account ? "" : form.account,
  };
}

/** Whether the form's provider has its sign-in secret stored (the view tells it for the loaded provider only). */
export const passwordStored = (loaded: SyncConfigView, form: SyncForm) => loaded.hasPassword && loaded.provider === form.provider;

/** The record a save sends: the form's fields over what was loaded, the rest kept. */
export function recordOf(loaded: SyncConfigView, form: SyncForm): SyncConfigRecord {
  return {
    provider: form.provider,
    enabled: loaded.autoIntervalMinutes !== 0,
    serverUrl: form.serverUrl.trim(),
    account: form.account.trim(),
    remoteDir: form.remoteDir.trim(),
    deviceName: form.deviceName.trim(),
    syncImages: loaded.syncImages,
    autoIntervalMinutes: loaded.autoIntervalMinutes,
    lastSyncAt: loaded.lastSyncAt ?? null,
    lastResult: loaded.lastResult ?? null,
    ...(typeof loaded.kdfIterations === "number" ? { kdfIterations: loaded.kdfIterations } : {}),
  };
}

/** A typed secret, or null to keep the stored one. */
export const typedSecret = (text: string): string | null => (text.trim() === "" ? null : text);

const LOOPBACK_HOST = /^(localhost|127(?:\.\d{1,3}){3}|\[::1\])$/i;

/**
 * True when the address is plain http to a host other than this machine: the
 * account's password then travels over the network in the clear.
 */
export function sendsPasswordInClear(serverUrl: string): boolean {
  let url: URL;
  try {
    url = new URL(serverUrl.trim());
  } catch {
    return false;
  }
  return url.protocol === "http:" && !LOOPBACK_HOST.test(url.hostname);
}

/** Whether the form holds what a WebDAV test or save needs. */
export const webdavFormComplete = (form: SyncForm) =>
  form.serverUrl.trim() !== "" && form.account.trim() !== "" && form.remoteDir.trim() !== "";

/**
 * The bytes of the current local month: the usage's month counters belong to
 * the month of its last counted run, so in a later month nothing was moved yet.
 */
export function usageThisMonth(usage: SyncUsage, now: Date): { up: number; down: number } {
  const month = localDateKey(now).slice(0, 7);
  return usage.month === month ? { up: usage.monthUp, down: usage.monthDown } : { up: 0, down: 0 };
}

/** A byte count in B, KB, MB or GB with one decimal past bytes. */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) return `${Math.max(0, Math.round(bytes || 0))} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}
