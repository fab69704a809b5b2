// The log-in of the account page: the e-mail address, the code the cloud service sends
// to it, and the log-in with that code under this device's name.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { cloudLogin, cloudSendCode } from "../../api/cloud";
import { cloudErrorText, codeDigits, isValidCode, isValidEmail } from "../../lib/cloudAccount";

const DEVICE_NAME = "Windows 电脑";
const PLATFORM = "windows";

export function LoginForm({ onLoggedIn }: { onLoggedIn(): void }) {
  const { t } = useTranslation();
  const [step, setStep] = useState<"email" | "code">("email");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [countdown, setCountdown] = useState(0);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = window.setTimeout(() => setCountdown((n) => n - 1), 1000);
    return () => window.clearTimeout(timer);
  }, [countdown]);

  const sendCode = async () => {
    const address = email.trim();
    if (!isValidEmail(address)) {
      setError(t("account.login.badEmail", { defaultValue: "邮箱格式不对，检查一下" }));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await cloudSendCode(address);
      setStep("code");
      setCountdown(60);
    } catch (e) {
      setError(cloudErrorText(e));
    } finally {
      setBusy(false);
    }
  };
  const login = async () => {
    if (!isValidCode(code)) {
      setError(t("account.login.badCode", { defaultValue: "请输入 6 位验证码" }));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await cloudLogin(email.trim(), code.trim(), DEVICE_NAME, PLATFORM);
      onLoggedIn();
    } catch (e) {
      setError(cloudErrorText(e));
    } finally {
      setBusy(false);
    }
  };
  const codeOk = isValidCode(code) && !busy;
  return (
    <form
      className="flex flex-col gap-3 rounded-xl bg-card p-4"
      data-account-login=""
      onSubmit={(e) => {
        e.preventDefault();
        void (step === "email" ? sendCode() : login());
      }}
    >
      <p className="text-13 text-ink">{t("account.login.lead", { defaultValue: "用邮箱验证码登录，不设密码。" })}</p>
      <p className="text-12 text-ink-soft">
        {t("account.login.sync", { defaultValue: "登录后，笔记和图片在手机、电脑之间加密同步。" })}
      </p>
      <label className="flex flex-col gap-1 text-12 text-ink-soft">
        {t("account.login.email", { defaultValue: "邮箱" })}
        <input
          type="email"
          className="rounded-md border border-paper-deep bg-paper px-2 py-1.5 text-13 text-ink"
          placeholder="name@example.com"
          value={email}
          disabled={step === "code"}
          style={step === "code" ? { opacity: 0.65 } : undefined}
          onChange={(e) => setEmail(e.target.value)}
          data-account-email=""
        />
      </label>
      {step === "code" && (
        <label className="flex flex-col gap-1 text-12 text-ink-soft">
          {t("account.login.code", { defaultValue: "验证码" })}
          <span className="flex gap-2">
            <input
              className="min-w-0 flex-1 rounded-md border border-paper-deep bg-paper px-2 py-1.5 text-13 text-ink"
              style={{ letterSpacing: 4 }}
              inputMode="numeric"
              autoComplete="one-time-code"
              placeholder={t("account.login.codePlaceholder", { defaultValue: "6 位数字" })}
              value={code}
              onChange={(e) => setCode(codeDigits(e.target.value))}
              data-account-code=""
            />
            <button
              type="button"
              className="rounded-md px-2 text-12 text-bamboo disabled:opacity-55"
              disabled={busy || countdown > 0}
              onClick={() => void sendCode()}
              data-account-resend=""
            >
              {countdown > 0 ? `${countdown}s` : t("account.login.resend", { defaultValue: "重发" })}
            </button>
          </span>
        </label>
      )}
      {error !== null && (
        <div className="rounded-md px-2 py-1.5 text-12" style={{ background: "#fdf1ec", color: "#a4543a" }} data-account-error="">
          {error}
        </div>
      )}
      <button
        type="submit"
        className="rounded-md bg-bamboo py-2 text-13 text-white"
        disabled={step === "code" ? !codeOk : busy}
        style={step === "code" && !codeOk ? { opacity: 0.55 } : undefined}
        data-account-submit=""
      >
        {step === "email"
          ? busy
            ? t("account.login.sending", { defaultValue: "正在发送…" })
            : t("account.login.getCode", { defaultValue: "获取验证码" })
          : busy
            ? t("account.login.loggingIn", { defaultValue: "正在登录…" })
            : t("account.login.submit", { defaultValue: "登录" })}
      </button>
      {step === "code" && (
        <button
          type="button"
          className="text-12 text-ink-soft"
          onClick={() => {
            setStep("email");
            setCode("");
            setError(null);
          }}
        >
          {t("account.login.otherEmail", { defaultValue: "换个邮箱" })}
        </button>
      )}
      <p className="text-11 text-ink-faint">
        {t("account.login.privacy", {
          defaultValue: "笔记在离开设备前就加密了，服务器只存密文；换设备时用同一个邮箱登录即可。",
        })}
      </p>
      <p className="text-11 text-ink-faint" data-account-escrow="">
        {t("account.escrow", {
          defaultValue: "云端会替你保管同步密钥，换设备或重装后登录即可恢复笔记；持有这把密钥的人能解开云端的笔记。",
        })}
      </p>
    </form>
  );
}
