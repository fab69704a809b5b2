// The account page's dialogs: changing the nickname and confirming the log-out.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { cloudSetNickname } from "../../api/cloud";
import { cloudErrorText } from "../../lib/cloudAccount";
import { isComposingKey } from "../../lib/input";
import { showToast } from "../../lib/toast";
import { FONT } from "./AccountParts";

export function NicknameDialog({ current, onClose, onSaved }: { current: string; onClose(): void; onSaved(): void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(current);
  const save = async () => {
    onClose();
    const next = text.trim();
    if (next === current) return;
    try {
      await cloudSetNickname(next);
      onSaved();
      showToast(
        next === ""
          ? t("account.nickname.cleared", { defaultValue: "昵称已清空" })
          : t("account.nickname.updated", { defaultValue: "昵称已更新" }),
        "info",
      );
    } catch (e) {
      showToast(cloudErrorText(e), "error");
    }
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/20" onMouseDown={onClose} data-account-nickname-dialog="">
      <div className="w-72 rounded-xl bg-card p-4" style={FONT} onMouseDown={(e) => e.stopPropagation()}>
        <div className="mb-2 text-14 font-semibold text-ink">{t("account.nickname.title", { defaultValue: "修改昵称" })}</div>
        <input
          autoFocus
          maxLength={10}
          className="w-full rounded-md border border-paper-deep bg-paper px-2 py-1.5 text-13 text-ink"
          placeholder={t("account.nickname.placeholder", { defaultValue: "请输入昵称（最多 10 字）" })}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (isComposingKey(e.nativeEvent)) return;
            if (e.key === "Enter") void save();
            if (e.key === "Escape") onClose();
          }}
        />
        <div className="mt-3 flex justify-end gap-2 text-13">
          <button type="button" className="px-3 py-1 text-ink-soft" onClick={onClose}>
            {t("account.cancel", { defaultValue: "取消" })}
          </button>
          <button type="button" className="rounded-md bg-bamboo px-3 py-1 text-white" onClick={() => void save()} data-account-nickname-save="">
            {t("account.nickname.save", { defaultValue: "保存" })}
          </button>
        </div>
      </div>
    </div>
  );
}

export function LogoutDialog({ onCancel, onConfirm }: { onCancel(): void; onConfirm(): void }) {
  const { t } = useTranslation();
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/20" onMouseDown={onCancel} data-account-confirm="">
      <div className="w-72 rounded-xl bg-card p-4" style={FONT} onMouseDown={(e) => e.stopPropagation()}>
        <div className="mb-2 text-14 font-semibold text-ink">{t("account.logout.title", { defaultValue: "退出登录？" })}</div>
        <p className="text-12 text-ink-soft">
          {t("account.logout.text", {
            defaultValue: "笔记仍保留在这台设备，云端数据不会被删除。用同一个邮箱重新登录即可恢复。",
          })}
        </p>
        <div className="mt-3 flex justify-end gap-2 text-13">
          <button type="button" className="px-3 py-1 text-ink-soft" onClick={onCancel}>
            {t("account.logout.cancel", { defaultValue: "再想想" })}
          </button>
          <button
            type="button"
            className="rounded-md px-3 py-1 text-white"
            style={{ background: "var(--color-danger, #b4523f)" }}
            onClick={onConfirm}
            data-account-confirm-logout=""
          >
            {t("account.logout.action", { defaultValue: "退出登录" })}
          </button>
        </div>
      </div>
    </div>
  );
}
