// The sync and cloud account commands the interface calls.

import { invoke } from "../bridge";
import type { CloudAccount } from "../lib/cloudAccount";
import type { SyncStatus } from "../lib/syncProgress";

export interface SyncConfigView {
  provider: "webdav" | "cloud";
  serverUrl: string;
  account: string;
  hasPassword: boolean;
  hasPassphrase: boolean;
}

export const syncNow = () => invoke<unknown>("sync_now");
export const syncStatus = () => invoke<SyncStatus>("sync_status");
export const syncConfigGet = () => invoke<SyncConfigView>("sync_config_get");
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
