// What the account page computes from the cloud account: percents, days left,
// the reset month, input checks and error texts. Pure apart from the translated
// fallback error text.

import { translate } from "../i18n/translate";

export interface CloudDevice {
  id: string;
  name: string;
  platform: string;
  lastSeenAt: number;
  current: boolean;
}

export interface CloudAccount {
  uid: number | null;
  email: string;
  nickname: string | null;
  plan: string;
  planExpiresAt: number | null;
  spaceUsed: number;
  spaceTotal: number;
  quotaUsed: number;
  quotaTotal: number | null;
  quotaResetAt: number;
  deviceLimit: number;
  devices: CloudDevice[];
}

/** used / total clamped to 0..1; 0 when the total is not above 0. */
export function usageRatio(used: number, total: number | null | undefined): number {
  if (!total || total <= 0) return 0;
  return Math.min(1, Math.max(0, used / total));
}

export function percentText(ratio: number): string {
  const digits = ratio > 0 && ratio < 0.001 ? 2 : 1;
  return `${(ratio * 100).toFixed(digits)}%`;
}

const DAY_MS = 86_400_000;

/** Whole days until `expiresAt`, counted up, never below 0. */
export function daysLeft(expiresAt: number, now: number): number {
  return Math.max(0, Math.ceil((expiresAt - now) / DAY_MS));
}

export const isValidEmail = (text: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text.trim());
/** The code field keeps at most six digits. */
export const codeDigits = (text: string) => text.replace(/\D/g, "").slice(0, 6);
export const isValidCode = (text: string) => /^\d{6}$/.test(text.trim());

/** A failure's own text (itself or its `message`), else the fallback. */
export function cloudErrorText(error: unknown, fallback = translate("account.failedFallback", "操作失败，请稍后再试")): string {
  if (typeof error === "string") return error;
  if (error !== null && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return fallback;
}

export function isCloudLoggedOutError(error: unknown): boolean {
  if (error === null || typeof error !== "object") return false;
  const code = (error as { code?: unknown }).code;
  return code === "cloudNotLoggedIn" || code === "syncUnauthorized";
}

/** YYYY-MM-DD of a time in local time. */
export function localDate(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
