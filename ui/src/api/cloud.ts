// The sync and cloud account commands the interface calls.

import { invoke } from "../bridge";
import type { CloudAccount } from "../lib/cloudAccount";
import type { SyncStatus } from "../lib/syncProgress";
import type { SyncConfigRecord, SyncConfigView, SyncProvider, SyncUsage } from "../lib/syncSettings";

export type { SyncConfigRecord, SyncConfigView, SyncProvider, SyncUsage };

export const syncNow = () => invoke<unknown>("sync_now");
export const syncStatus = () => invoke<SyncStatus>("sync_status");
export const syncConfigGet = () => invoke<SyncConfigView>("sync_config_get");
/** Saves the record; a password or passphrase of null keeps the stored one. */
export const syncConfigSave = (config: SyncConfigRecord, password: string | null, passphrase: string | null) =>
  invoke<SyncConfigView>("sync_config_save", { config, password, passphrase });
/** Probes a server with the typed values without saving them; answers the remote folder's address. */
export const syncTestConnection = (args: { provider: SyncProvider; serverUrl: string; account: string; remoteDir: string; password: string | null }) =>
  invoke<string>("sync_test_connection", args);
export const syncUsageGet = () => invoke<SyncUsage>("sync_usage_get");
export const cloudRev = () => invoke<string>("cloud_rev");

export const cloudAccount = () => invoke<CloudAccount>("cloud_account");
export const cloudSendCode = (email: string) => invoke<void>("cloud_send_code", { email });
export const cloudLogin = (email: string, code: string, deviceName: string, platform: string) =>
  invoke<CloudAccount>("cloud_login", { email, code, deviceName, platform });
export const cloudLogout = () => invoke<void>("cloud_logout");
export const cloudRemoveDevice = (id: string) => invoke<void>("cloud_remove_device", { id });
export const cloudSetNickname = (nickname: string) => invoke<string | null>("cloud_set_nickname", { nickname });
export const cloudAvatarGet = () => invoke<string | null>("cloud_avatar_get");
export const cloudAvatarUpload = (dataUrl: string) => invoke<void>("cloud_avatar_upload", { dataUrl });
