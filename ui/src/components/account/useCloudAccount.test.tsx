import { act, renderHook } from "@testing-library/react";
import { beforeEach, expect, test, vi } from "vitest";
import { cloudAccount } from "../../api/cloud";
import type { CloudAccount } from "../../lib/cloudAccount";
import { useCloudAccount } from "./useCloudAccount";

vi.mock("../../api/cloud", () => ({ cloudAccount: vi.fn() }));

const ACCOUNT: CloudAccount = {
  uid: 7, email: "me@example.com", nickname: "小舟", plan: "free", planExpiresAt: null, spaceUsed: 1, spaceTotal: 10,
  quotaUsed: 0, quotaTotal: null, quotaResetAt: 0, deviceLimit: 3, devices: [],
};
const LOGGED_OUT = { code: "cloudNotLoggedIn", message: "还没有登录青禾云账号" };

/** Answers of cloud_account that the test settles itself, in any order. */
function pendingAnswers() {
  const pending: Array<{ resolve(a: CloudAccount): void; reject(e: unknown): void }> = [];
  vi.mocked(cloudAccount).mockImplementation(() => new Promise((resolve, reject) => pending.push({ resolve, reject })));
  return pending;
}

beforeEach(() => {
  vi.mocked(cloudAccount).mockReset();
});

test.each<[string, (first: { resolve(a: CloudAccount): void; reject(e: unknown): void }) => void, CloudAccount | null, string | null]>([
  // A reload after a device removal is slow; the log-out's reload answers first.
  ["an account read before the log-out answers last", (first) => first.resolve(ACCOUNT), null, null],
  ["a failure of a read before the log-out answers last", (first) => first.reject({ code: "syncHttpError", message: "读取账号信息失败：HTTP 502" }), null, null],
])("the last reload's answer stays: %s", async (_name, settleFirst, account, error) => {
  const pending = pendingAnswers();
  const { result } = renderHook(() => useCloudAccount());
  await act(async () => pending[0].resolve(ACCOUNT));
  expect(result.current.account).toEqual(ACCOUNT);

  act(() => result.current.reload());
  act(() => result.current.reload());
  await act(async () => pending[2].reject(LOGGED_OUT));
  expect(result.current.account).toBeNull();
  await act(async () => settleFirst(pending[1]));
  expect(result.current.account).toEqual(account);
  expect(result.current.error).toBe(error);
  expect(result.current.loading).toBe(false);
});

test("the page stays loading until the last reload answers", async () => {
  const pending = pendingAnswers();
  const { result } = renderHook(() => useCloudAccount());
  act(() => result.current.reload());
  await act(async () => pending[0].reject(LOGGED_OUT));
  expect(result.current.loading).toBe(true);
  await act(async () => pending[1].resolve(ACCOUNT));
  expect(result.current).toMatchObject({ account: ACCOUNT, loading: false, error: null });
});
