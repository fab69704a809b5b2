// The account settings page over the account panel: avatar, nickname and ID,
// and the phone and e-mail the user keeps on this device only.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { CloudAccount } from "../../lib/cloudAccount";
import { isComposingKey } from "../../lib/input";
import { accountProfileKey, readJson, writeJson } from "../../lib/storage";
import { showToast } from "../../lib/toast";
import { AccountAvatar } from "./AccountAvatar";

type Field = "phone" | "email";

function readProfile(email: string): Record<string, unknown> {
  const stored = readJson(accountProfileKey(email));
  return stored !== null && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
}

/** The stored phone and e-mail, else the account's own members, else "". */
export function localProfileValues(account: CloudAccount): Record<Field, string> {
  const stored = readProfile(account.email);
  const own = account as unknown as Record<string, unknown>;
  const pick = (f: Field) => (typeof stored[f] === "string" ? stored[f] : typeof own[f] === "string" ? own[f] : "") as string;
  return { phone: pick("phone"), email: pick("email") };
}

export function AccountProfilePage({
  account,
  avatar,
  avatarBusy,
  onBack,
  onOpenAvatar,
  onEditNickname,
}: {
  account: CloudAccount;
  avatar: string | null;
  /** The text over the avatar while it is converted or sent, else null. */
  avatarBusy: string | null;
  onBack(): void;
  onOpenAvatar(): void;
  onEditNickname(): void;
}) {
  const { t } = useTranslation();
  const [values, setValues] = useState(() => localProfileValues(account));
  const [editing, setEditing] = useState<{ field: Field; text: string } | null>(null);
  const save = () => {
    if (!editing) return;
    const value = editing.text.trim();
    writeJson(accountProfileKey(account.email), { ...readProfile(account.email), [editing.field]: value });
    setValues((v) => ({ ...v, [editing.field]: value }));
    setEditing(null);
    showToast(
      editing.field === "phone"
        ? t("account.profile.phoneSaved", { defaultValue: "手机号已保存" })
        : t("account.profile.emailSaved", { defaultValue: "邮箱已保存（正式版需要验证新邮箱）" }),
      "info",
    );
  };
  const unset = t("account.profile.unset", { defaultValue: "未设置" });
  const row = "flex items-center justify-between px-3 py-2.5 text-13 text-ink";
  const fieldRow = (field: Field, label: string, placeholder: string) =>
    editing?.field === field ? (
      <div className={row} data-account-profile-row={field}>
        <input
          autoFocus
          className="min-w-0 flex-1 rounded-md border border-paper-deep bg-paper px-2 py-1 text-13"
          placeholder={placeholder}
          value={editing.text}
          onChange={(e) => setEditing({ field, text: e.target.value })}
          onKeyDown={(e) => {
            if (isComposingKey(e.nativeEvent)) return;
            if (e.key === "Enter") save();
            if (e.key === "Escape") setEditing(null);
          }}
        />
        <button type="button" className="ml-2 text-bamboo" onClick={save}>
          {t("account.nickname.save", { defaultValue: "保存" })}
        </button>
      </div>
    ) : (
      <button type="button" className={row} onClick={() => setEditing({ field, text: values[field] })} data-account-profile-row={field}>
        {label}
        <span className="text-ink-soft">{values[field] || unset}</span>
      </button>
    );
  return (
    <div className="absolute inset-0 z-10 flex flex-col gap-3 overflow-y-auto bg-paper p-4" data-account-profile-page="">
      <div className="flex items-center gap-2">
        <button type="button" aria-label={t("account.profile.back", { defaultValue: "返回" })} onClick={onBack} data-account-profile-back="">
          ←
        </button>
        <span className="text-15 font-semibold text-ink">{t("account.profile.title", { defaultValue: "账户设置" })}</span>
      </div>
      <div className="flex flex-col rounded-xl bg-card">
        <button type="button" className={row} onClick={onOpenAvatar} data-account-profile-row="avatar">
          {t("account.profile.avatar", { defaultValue: "头像" })}
          <AccountAvatar src={avatar} email={account.email} size={34} fontSize={14} busy={avatarBusy} />
        </button>
        <button type="button" className={row} onClick={onEditNickname} data-account-profile-row="nickname">
          {t("account.profile.nickname", { defaultValue: "昵称" })}
          <span className="text-ink-soft">{account.nickname || unset}</span>
        </button>
        <div className={row} title={t("account.profile.idTitle", { defaultValue: "账号 ID 由系统分配，不能修改" })} data-account-profile-row="id">
          ID
          <span className="text-ink-soft">{account.uid ?? 100000}</span>
        </div>
      </div>
      <div className="flex flex-col rounded-xl bg-card">
        {fieldRow("phone", t("account.profile.phone", { defaultValue: "设置手机号" }), t("account.profile.phonePlaceholder", { defaultValue: "请输入手机号" }))}
        {fieldRow("email", t("account.profile.email", { defaultValue: "设置邮箱" }), t("account.profile.emailPlaceholder", { defaultValue: "请输入邮箱" }))}
      </div>
      <p className="text-11 text-ink-faint">
        {t("account.profile.note", {
          defaultValue: "ID 是系统分配的，每个账号一个，不能修改。手机号与邮箱目前只存在本机（假后端）， 正式版会校验新邮箱再改，避免换错登录账号。",
        })}
      </p>
    </div>
  );
}
