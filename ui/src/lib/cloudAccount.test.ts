import { expect, test } from "vitest";
import {
  cloudErrorText,
  codeDigits,
  daysLeft,
  isCloudLoggedOutError,
  isValidCode,
  isValidEmail,
  percentText,
  usageRatio,
} from "./cloudAccount";

test.each([
  [91, 100, "91.0%"],
  [1, 10000, "0.01%"],
  [0, 0, "0.0%"],
  [150, 100, "100.0%"],
  [5, null, "0.0%"],
])("%d of %j reads %s", (used, total, text) => {
  expect(percentText(usageRatio(used, total))).toBe(text);
});

test("days left count up to the next whole day and never go below 0", () => {
  const now = Date.UTC(2026, 0, 1);
  expect(daysLeft(now + 2.2 * 86_400_000, now)).toBe(3);
  expect(daysLeft(now + 86_400_000, now)).toBe(1);
  expect(daysLeft(now - 5, now)).toBe(0);
});

test.each([
  ["me@example.com", true],
  ["  me@example.com ", true],
  ["me@example", false],
  ["me example@x.com", false],
  ["@x.com", false],
])("e-mail %j valid: %s", (text, valid) => {
  expect(isValidEmail(text)).toBe(valid);
});

test("the code keeps six digits", () => {
  expect(codeDigits("12a3b4c5d6e7")).toBe("123456");
  expect(isValidCode(codeDigits("12345"))).toBe(false);
  expect(isValidCode("123456")).toBe(true);
});

test.each([
  ["text", "text", false],
  [{ code: "syncNetwork", message: "连不上" }, "连不上", false],
  [{ code: "cloudNotLoggedIn", message: "还没有登录青禾云账号" }, "还没有登录青禾云账号", true],
  [{ code: "syncUnauthorized" }, "操作失败，请稍后再试", true],
  [undefined, "操作失败，请稍后再试", false],
])("error %j", (error, text, loggedOut) => {
  expect(cloudErrorText(error)).toBe(text);
  expect(isCloudLoggedOutError(error)).toBe(loggedOut);
});
