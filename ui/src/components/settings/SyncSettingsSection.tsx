// The settings panel's "数据同步" section: the WebDAV server, account, app
// password, sync passphrase, remote folder and device name, a connection test,
// save and sync now, the last run and the bytes moved. A cloud account is set
// up on the account page; this section then shows its runs and usage.

import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { syncConfigGet, syncConfigSave, syncNow, syncTestConnection, syncUsageGet } from "../../api/cloud";
import { listen } from "../../bridge";
import type { SyncStateApi } from "../../hooks/useSyncState";
import { syncFailureText } from "../../lib/syncProgress";
import {
  formatBytes,
  formOf,
  formOnProvider,
  passwordStored,
  recordOf,
  sendsPasswordInClear,
  typedSecret,
  usageThisMonth,
  webdavFormComplete,
  type SyncConfigView,
  type SyncForm,
  type SyncProvider,
  type SyncUsage,
} from "../../lib/syncSettings";
import { SegmentedControl } from "../SegmentedControl";

type Notice = { kind: "ok" | "error"; text: string } | null;
type Busy = "test" | "save" | "sync" | null;

const INPUT = "w-full rounded-md border border-paper-deep bg-transparent px-2 py-1 text-12 text-ink focus:border-bamboo focus:outline-none";
const BUTTON = "rounded-md border border-paper-deep px-2.5 py-1 text-12 text-ink hover:bg-paper-deep/50 disabled:opacity-50";

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1 py-1">
      <span className="text-12 text-ink-soft">{label}</span>
      {children}
      {hint && <span className="text-11 text-ink-faint">{hint}</span>}
    </label>
  );
}

/** A password field that says when a secret is stored already (empty keeps it). */
function SecretField(props: {
  label: string;
  hint?: string;
  field: "password" | "passphrase";
  value: string;
  stored: boolean;
  autoComplete: string;
  onChange(value: string): void;
}) {
  const { t } = useTranslation();
  return (
    <Field label={props.label} hint={props.hint}>
      <input
        className={INPUT}
        type="password"
        value={props.value}
        autoComplete={props.autoComplete}
        placeholder={props.stored ? t("settings.sync.secretKept", { defaultValue: "已保存，留空则不变" }) : ""}
        data-sync-field={props.field}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </Field>
  );
}

/** The loaded settings and usage, read again after each finished run. */
function useSyncSettings() {
  const [view, setView] = useState<SyncConfigView | null>(null);
  const [usage, setUsage] = useState<SyncUsage | null>(null);
  const reload = useCallback(async () => {
    const [config, used] = await Promise.all([syncConfigGet(), syncUsageGet().catch(() => null)]);
    setView(config);
    setUsage(used);
    return config;
  }, []);
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | undefined;
    reload().catch(() => undefined);
    void listen("sync://finished", () => void reload().catch(() => undefined)).then((off) => {
      if (gone) off();
      else unlisten = off;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [reload]);
  return { view, setView, usage, reload };
}

export function SyncSettingsSection({ sync, onSaved }: { sync?: SyncStateApi; onSaved?(view: SyncConfigView): void }) {
  const { t, i18n } = useTranslation();
  const { view, setView, usage } = useSyncSettings();
  const [form, setForm] = useState<SyncForm | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [notice, setNotice] = useState<Notice>(null);
  useEffect(() => {
    if (view && !form) setForm(formOf(view));
  }, [view, form]);
  if (!view || !form) return null;

  const edit = (patch: Partial<SyncForm>) => setForm({ ...form, ...patch });
  const webdav = form.provider === "webdav";
  const dirty = JSON.stringify(formOf(view)) !== JSON.stringify(form);
  const fail = (error: unknown) => setNotice({ kind: "error", text: syncFailureText(error) });

  const test = async () => {
    setBusy("test");
    setNotice(null);
    try {
      const { provider, serverUrl, account, remoteDir, password } = form;
      const root = await syncTestConnection({ provider, serverUrl: serverUrl.trim(), account: account.trim(), remoteDir: remoteDir.trim(), password: typedSecret(password) });
      setNotice({ kind: "ok", text: t("settings.sync.testOk", { root, defaultValue: "连接成功：{{root}}" }) });
    } catch (error) {
      fail(error);
    } finally {
      setBusy(null);
    }
  };

  const save = async () => {
    const saved = await syncConfigSave(recordOf(view, form), typedSecret(form.password), typedSecret(form.passphrase));
    setView(saved);
    setForm(formOf(saved));
    onSaved?.(saved);
  };

  const saveNow = async () => {
    setBusy("save");
    setNotice(null);
    try {
      await save();
      setNotice({ kind: "ok", text: t("settings.sync.saved", { defaultValue: "同步设置已保存" }) });
    } catch (error) {
      fail(error);
    } finally {
      setBusy(null);
    }
  };

  // Sync now runs with what the form shows: unsaved changes are saved first.
  const syncRun = async () => {
    setBusy("sync");
    setNotice(null);
    try {
      if (dirty) await save();
      if (sync) sync.trigger({ manual: true });
      else await syncNow();
    } catch (error) {
      fail(error);
    } finally {
      setBusy(null);
    }
  };

  const lastAt = view.lastSyncAt ? new Date(view.lastSyncAt).toLocaleString(i18n.language) : null;
  const thisMonth = usage ? usageThisMonth(usage, new Date()) : { up: 0, down: 0 };
  return (
    <section className="mt-2 flex flex-col border-t border-paper-deep pt-3" data-settings-sync="" aria-labelledby="settings-sync-title">
      <h3 id="settings-sync-title" className="text-13 font-medium text-ink">
        {t("settings.sync.title", { defaultValue: "数据同步" })}
      </h3>
      <div className="py-2">
        <SegmentedControl<SyncProvider>
          value={form.provider}
          onChange={(provider) => setForm(formOnProvider(view, form, provider))}
          options={[
            { value: "webdav", label: t("settings.sync.providerWebdav", { defaultValue: "WebDAV" }) },
            { value: "cloud", label: t("settings.sync.providerCloud", { defaultValue: "云同步" }) },
          ]}
        />
      </div>
      {webdav ? (
        <>
          <Field label={t("settings.sync.serverUrl", { defaultValue: "服务器地址" })}>
            <input className={INPUT} type="url" value={form.serverUrl} data-sync-field="serverUrl" onChange={(e) => edit({ serverUrl: e.target.value })} />
          </Field>
          {sendsPasswordInClear(form.serverUrl) && (
            <p className="text-11 text-[#b4523f]" role="alert" data-sync-cleartext="">
              {t("settings.sync.cleartext", { defaultValue: "这个地址用的是 http，不是 https：应用密码会以明文经过网络。" })}
            </p>
          )}
          <Field label={t("settings.sync.account", { defaultValue: "账号" })}>
            <input className={INPUT} value={form.account} autoComplete="username" data-sync-field="account" onChange={(e) => edit({ account: e.target.value })} />
          </Field>
          <SecretField
            label={t("settings.sync.password", { defaultValue: "应用密码" })}
            field="password"
            value={form.password}
            stored={passwordStored(view, form)}
            autoComplete="current-password"
            onChange={(password) => edit({ password })}
          />
          <SecretField
            label={t("settings.sync.passphrase", { defaultValue: "同步口令" })}
            hint={t("settings.sync.passphraseHint", { defaultValue: "至少 6 位，每台设备都填同一个；忘了就解不开同步的数据。" })}
            field="passphrase"
            value={form.passphrase}
            stored={view.hasPassphrase}
            autoComplete="new-password"
            onChange={(passphrase) => edit({ passphrase })}
          />
          <Field label={t("settings.sync.remoteDir", { defaultValue: "远程文件夹" })}>
            <input className={INPUT} value={form.remoteDir} data-sync-field="remoteDir" onChange={(e) => edit({ remoteDir: e.target.value })} />
          </Field>
          <Field label={t("settings.sync.deviceName", { defaultValue: "设备名称" })}>
            <input className={INPUT} value={form.deviceName} data-sync-field="deviceName" onChange={(e) => edit({ deviceName: e.target.value })} />
          </Field>
        </>
      ) : (
        <p className="py-1 text-12 text-ink-soft" data-sync-cloud-note="">
          {t("settings.sync.cloudNote", { defaultValue: "云同步在账号页登录后使用（标题栏的人像按钮）；云端保管一份同步密钥，换电脑后登录即可恢复笔记。" })}
        </p>
      )}
      <div className="flex flex-wrap gap-2 py-2">
        {webdav && (
          <button type="button" className={BUTTON} disabled={busy !== null || !webdavFormComplete(form)} data-sync-test="" onClick={() => void test()}>
            {busy === "test" ? t("settings.sync.testing", { defaultValue: "正在测试…" }) : t("settings.sync.test", { defaultValue: "测试连接" })}
          </button>
        )}
        {webdav && (
          <button type="button" className={BUTTON} disabled={busy !== null || !webdavFormComplete(form)} data-sync-save="" onClick={() => void saveNow()}>
            {t("settings.sync.save", { defaultValue: "保存" })}
          </button>
        )}
        <button
          type="button"
          className={BUTTON}
          disabled={busy !== null || sync?.running === true || (webdav ? !webdavFormComplete(form) : view.provider !== "cloud")}
          data-sync-now=""
          onClick={() => void syncRun()}
        >
          {t("settings.sync.now", { defaultValue: "立即同步" })}
        </button>
      </div>
      {notice && (
        <p className={`text-11 ${notice.kind === "error" ? "text-[#b4523f]" : "text-bamboo"}`} role="status" data-sync-notice={notice.kind}>
          {notice.text}
        </p>
      )}
      <p className="pt-1 text-11 text-ink-faint" data-sync-last="">
        {lastAt
          ? t("settings.sync.last", { at: lastAt, result: view.lastResult ?? "", defaultValue: "上次同步：{{at}} {{result}}" })
          : t("settings.sync.never", { defaultValue: "还没有同步过" })}
      </p>
      {usage && usage.syncCount > 0 && (
        <p className="text-11 text-ink-faint" data-sync-usage="">
          {t("settings.sync.usage", {
            monthUp: formatBytes(thisMonth.up),
            monthDown: formatBytes(thisMonth.down),
            totalUp: formatBytes(usage.totalUp),
            totalDown: formatBytes(usage.totalDown),
            count: usage.syncCount,
            defaultValue: "本月上传 {{monthUp}}、下载 {{monthDown}}；累计上传 {{totalUp}}、下载 {{totalDown}}，共 {{count}} 次",
          })}
        </p>
      )}
    </section>
  );
}
