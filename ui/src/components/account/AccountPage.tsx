// The cloud account panel: log-in by e-mail code, then the profile, plan,
// cloud space, monthly quota, devices and log-out. All data comes from the
// host's cloud commands; only the avatar picture is cached in local storage.
// Its log-in form, dialogs and shared parts are the files beside it.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { cloudAvatarGet, cloudLogout, cloudRemoveDevice } from "../../api/cloud";
import { cloudErrorText, daysLeft, localDate, percentText, usageRatio, type CloudAccount } from "../../lib/cloudAccount";
import { useAvatarChange } from "../../hooks/useAvatarChange";
import { accountAvatarKey, cacheAccountAvatar, readString } from "../../lib/storage";
import { showToast } from "../../lib/toast";
import { AccountAvatar } from "./AccountAvatar";
import { LogoutDialog, NicknameDialog } from "./AccountDialogs";
import { Bar, Card, FONT } from "./AccountParts";
import { AccountProfilePage } from "./AccountProfilePage";
import { AvatarCropper } from "./AvatarCropper";
import { AvatarViewer } from "./AvatarViewer";
import { LoginForm } from "./LoginForm";
import { useCloudAccount } from "./useCloudAccount";

function AccountView({ account, reload, onOpenSettings }: { account: CloudAccount; reload(): void; onOpenSettings(): void }) {
  const { t } = useTranslation();
  const [manage, setManage] = useState(false);
  const [confirmLogout, setConfirmLogout] = useState(false);
  const [nicknameOpen, setNicknameOpen] = useState(false);
  const [profileOpen, setProfileOpen] = useState(false);
  const [viewerOpen, setViewerOpen] = useState(false);
  const [avatar, setAvatar] = useState<string | null>(() => (account.email ? readString(accountAvatarKey(account.email)) : null));
  const change = useAvatarChange(account.email, setAvatar);
  const avatarBusy = change.uploading
    ? t("account.avatar.syncing", { defaultValue: "同步中" })
    : change.decoding
      ? t("account.avatar.decoding", { defaultValue: "处理中" })
      : null;
  const vip = account.plan === "vip";

  useEffect(() => {
    if (!account.email) return;
    let alive = true;
    cloudAvatarGet()
      .then((url) => {
        if (!alive || !url) return;
        setAvatar(url);
        cacheAccountAvatar(account.email, url);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [account.email]);

  const space = usageRatio(account.spaceUsed, account.spaceTotal);
  const limited = !!account.quotaTotal && account.quotaTotal > 0;
  const quota = usageRatio(account.quotaUsed, account.quotaTotal);
  const left = account.planExpiresAt !== null ? daysLeft(account.planExpiresAt, Date.now()) : 0;
  const remove = async (id: string) => {
    try {
      await cloudRemoveDevice(id);
      reload();
    } catch (e) {
      showToast(cloudErrorText(e), "error");
    }
  };
  return (
    <div className="flex flex-col gap-3">
      <div
        className="flex cursor-pointer items-center gap-3 rounded-xl bg-card p-3"
        role="button"
        tabIndex={0}
        title={t("account.profile.title", { defaultValue: "账户设置" })}
        onClick={() => setProfileOpen(true)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") setProfileOpen(true);
        }}
        data-account-header=""
      >
        <AccountAvatar
          src={avatar}
          email={account.email}
          size={72}
          fontSize={28}
          busy={avatarBusy}
          data-account-avatar=""
          data-account-avatar-syncing={change.uploading ? "" : undefined}
        >
          {vip && <span className="absolute right-0 bottom-0 text-10" title={t("account.plan.vip", { defaultValue: "会员版" })} data-account-vip-badge="">★</span>}
        </AccountAvatar>
        <div className="min-w-0">
          <div className="text-15 font-semibold text-ink" data-account-nickname="">
            {account.nickname || t("account.nickname.empty", { defaultValue: "点我更改昵称" })}
            {vip && <span className="ml-1 text-10 text-[#c0563c]">VIP</span>}
          </div>
          <div className="text-12 text-ink-soft">{t("account.uid", { id: account.uid ?? 100000, defaultValue: "ID：{{id}}" })}</div>
          <div className="text-12 text-ink-soft" data-account-plan="">
            {vip ? (
              <>
                <b>{t("account.plan.vip", { defaultValue: "会员版" })}</b>
                {account.planExpiresAt !== null &&
                  ` · ${localDate(account.planExpiresAt)}${t("account.plan.expires", { defaultValue: " 到期" })}`}
              </>
            ) : (
              t("account.plan.free", { defaultValue: "免费版" })
            )}
          </div>
        </div>
      </div>
      {vip && account.planExpiresAt !== null && (
        <Card data-account-plan-card="">
          <div className="text-13 text-ink">{t("account.plan.active", { defaultValue: "会员版生效中" })}</div>
          <div
            className={`text-12 ${left <= 3 ? "font-bold" : ""}`}
            style={left <= 3 ? { color: "#c0563c" } : undefined}
            data-account-days-left=""
            {...(left <= 3 ? { "data-account-expiring": "" } : {})}
          >
            {t("account.plan.daysLeft", { days: left, defaultValue: "还剩 {{days}} 天" })}
          </div>
        </Card>
      )}
      <Card data-account-space="">
        <div className="flex justify-between text-13 text-ink">
          {t("account.space", { defaultValue: "云端空间" })}
          <span data-account-space-percent="">{percentText(space)}</span>
        </div>
        <Bar ratio={space} />
      </Card>
      <Card data-account-quota="">
        <div className="flex justify-between text-13 text-ink">
          {t("account.quota", { defaultValue: "本月额度" })}
          <span data-account-quota-percent="">{limited ? percentText(quota) : "∞"}</span>
        </div>
        <Bar ratio={limited ? quota : 1} warn={limited && quota >= 0.9} />
        {limited && (
          <div className="mt-1 text-11 text-ink-faint" data-account-quota-reset="">
            {t("account.quotaReset", { month: new Date(account.quotaResetAt).getMonth() + 1, defaultValue: "{{month}} 月 1 日重置" })}
          </div>
        )}
      </Card>
      {manage && (
        <Card data-account-devices="">
          <div className="mb-1 text-13 text-ink">
            {t("account.devices", { defaultValue: "已登录设备" })} {account.devices.length} / {account.deviceLimit}
          </div>
          {account.devices.map((d) => (
            <div key={d.id} className="flex items-center gap-2 py-1 text-13 text-ink" data-account-device={d.id}>
              <span className="h-1.5 w-1.5 rounded-full bg-bamboo" />
              <span className="flex-1">{d.name}</span>
              {d.current ? (
                <span className="text-11 text-bamboo">{t("account.thisDevice", { defaultValue: "本机" })}</span>
              ) : (
                <button type="button" className="text-12 text-[#b4523f]" onClick={() => void remove(d.id)} data-account-remove-device="">
                  {t("account.removeDevice", { defaultValue: "移除" })}
                </button>
              )}
            </div>
          ))}
        </Card>
      )}
      <div className="flex flex-col rounded-xl bg-card text-13">
        <button type="button" className="flex justify-between px-3 py-2.5 text-ink" onClick={onOpenSettings} data-account-settings="">
          {t("account.settings", { defaultValue: "设置" })}
          <span>›</span>
        </button>
        <button type="button" className="flex justify-between px-3 py-2.5 text-ink" onClick={() => setManage((m) => !m)} data-account-manage="">
          {t("account.manage", { defaultValue: "管理设备" })}
          <span>{manage ? t("account.done", { defaultValue: "完成" }) : "›"}</span>
        </button>
        <button
          type="button"
          className="px-3 py-2.5 text-left"
          style={{ color: "var(--color-danger, #b4523f)" }}
          onClick={() => setConfirmLogout(true)}
          data-account-logout=""
        >
          {t("account.logout.action", { defaultValue: "退出登录" })}
        </button>
      </div>
      <p className="text-11 text-ink-faint">
        {vip
          ? t("account.footer.vip", { defaultValue: "会员到期后自动降级为免费版，云端数据保留 30 天" })
          : t("account.footer.free", { defaultValue: "退出登录不会删除云端数据，重新登录即可恢复" })}
      </p>
      <p className="text-11 text-ink-faint" data-account-escrow="">
        {t("account.escrow", {
          defaultValue: "云端会替你保管同步密钥，换设备或重装后登录即可恢复笔记；持有这把密钥的人能解开云端的笔记。",
        })}
      </p>
      {profileOpen && (
        <AccountProfilePage
          account={account}
          avatar={avatar}
          avatarBusy={avatarBusy}
          onBack={() => setProfileOpen(false)}
          onOpenAvatar={() => setViewerOpen(true)}
          onEditNickname={() => setNicknameOpen(true)}
        />
      )}
      {viewerOpen && (
        <AvatarViewer src={avatar} email={account.email} onClose={() => setViewerOpen(false)} onChange={() => void change.start()} />
      )}
      {change.cropping !== null && (
        <AvatarCropper
          src={change.cropping}
          onCancel={change.cancel}
          onConfirm={(url) => void change.cropped(url)}
          onUnreadable={change.unreadable}
        />
      )}
      {nicknameOpen && <NicknameDialog current={account.nickname ?? ""} onClose={() => setNicknameOpen(false)} onSaved={reload} />}
      {confirmLogout && (
        <LogoutDialog
          onCancel={() => setConfirmLogout(false)}
          onConfirm={() => {
            setConfirmLogout(false);
            void cloudLogout()
              .catch(() => undefined)
              .then(reload);
          }}
        />
      )}
    </div>
  );
}

export default function AccountPage({ onClose, onOpenSettings }: { onClose(): void; onOpenSettings(): void }) {
  const { t } = useTranslation();
  const { account, loading, error, reload } = useCloudAccount();
  return (
    <div className="relative flex h-full flex-col gap-3 overflow-y-auto p-4" style={FONT} data-account-page="">
      <div className="flex items-center justify-between">
        <span className="text-15 font-semibold text-ink">{t("account.title", { defaultValue: "账号" })}</span>
        <button type="button" className="text-ink-soft" title={t("account.close", { defaultValue: "关闭账号" })} onClick={onClose} data-account-close="">
          ✕
        </button>
      </div>
      {account ? (
        <AccountView account={account} reload={reload} onOpenSettings={onOpenSettings} />
      ) : loading ? (
        <div className="text-13 text-ink-soft">{t("account.loading", { defaultValue: "正在读取账号…" })}</div>
      ) : (
        <>
          <LoginForm onLoggedIn={reload} />
          {error !== null && (
            <div className="text-12" style={{ color: "#a4543a" }} data-account-load-error="">
              {error}
            </div>
          )}
          {/* The settings stay reachable without a log-in. */}
          <button
            type="button"
            className="flex justify-between rounded-xl bg-card px-3 py-2.5 text-13 text-ink"
            onClick={onOpenSettings}
            data-account-settings=""
          >
            {t("account.settings", { defaultValue: "设置" })}
            <span>›</span>
          </button>
        </>
      )}
    </div>
  );
}
