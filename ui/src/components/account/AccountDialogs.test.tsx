import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, expect, test, vi } from "vitest";
import { cloudSetNickname } from "../../api/cloud";
import type { CloudAccount } from "../../lib/cloudAccount";
import { NicknameDialog } from "./AccountDialogs";
import { AccountProfilePage } from "./AccountProfilePage";

vi.mock("../../api/cloud", () => ({ cloudSetNickname: vi.fn(async (n: string) => n) }));

const ACCOUNT: CloudAccount = {
  uid: 7, email: "me@example.com", nickname: "小舟", plan: "free", planExpiresAt: null, spaceUsed: 1, spaceTotal: 10,
  quotaUsed: 0, quotaTotal: null, quotaResetAt: 0, deviceLimit: 3, devices: [],
};

beforeEach(() => {
  vi.mocked(cloudSetNickname).mockClear();
});

// Keys an input method takes while it composes (or the one that ends a
// composition, which WebKit delivers with keyCode 229) pick a candidate or
// cancel the composition; they neither save nor close.
const COMPOSING = [
  { key: "Enter", isComposing: true },
  { key: "Enter", keyCode: 229 },
  { key: "Escape", isComposing: true },
];

test("the nickname dialog leaves the input method's keys to it, and Enter saves once it is done", async () => {
  const onClose = vi.fn();
  render(<NicknameDialog current="小舟" onClose={onClose} onSaved={() => undefined} />);
  const input = screen.getByPlaceholderText("请输入昵称（最多 10 字）");
  fireEvent.change(input, { target: { value: "xiao" } });
  for (const key of COMPOSING) fireEvent.keyDown(input, key);
  expect(onClose).not.toHaveBeenCalled();
  expect(cloudSetNickname).not.toHaveBeenCalled();

  fireEvent.change(input, { target: { value: "小船" } });
  fireEvent.keyDown(input, { key: "Enter", keyCode: 13 });
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(cloudSetNickname).toHaveBeenCalledWith("小船");
});

test("the phone and e-mail fields leave the input method's keys to it", () => {
  const props = { account: ACCOUNT, avatar: null, avatarBusy: null, onBack() {}, onOpenAvatar() {}, onEditNickname() {} };
  const { container } = render(<AccountProfilePage {...props} />);
  fireEvent.click(container.querySelector('[data-account-profile-row="email"]')!);
  const input = screen.getByPlaceholderText("请输入邮箱");
  fireEvent.change(input, { target: { value: "me@163" } });
  for (const key of COMPOSING) fireEvent.keyDown(input, key);
  expect(screen.getByPlaceholderText("请输入邮箱")).toHaveValue("me@163");
  expect(localStorage.getItem("account-profile:me@example.com")).toBeNull();

  fireEvent.change(input, { target: { value: "me@163.com" } });
  fireEvent.keyDown(input, { key: "Enter", keyCode: 13 });
  expect(JSON.parse(localStorage.getItem("account-profile:me@example.com") ?? "null")).toEqual({ email: "me@163.com" });
});
