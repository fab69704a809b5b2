// Quick switches of the locale setting: the language shown is the last one asked
// for, also while the table of an earlier one is still on its way. Its own file, so
// that no other test has fetched the tables yet.
import { expect, test } from "vitest";
import { changeLocale, i18n, initI18n } from ".";

const settled = () => new Promise((resolve) => setTimeout(resolve, 100));

test.each([
  { what: "back before the first table arrived", steps: ["en-US", "zh-CN"] },
  { what: "to a third and back before its table arrived", steps: ["en-US", "zh-HK", "en-US"] },
  { what: "back and forth between tables already there", steps: ["zh-HK", "en-US", "zh-HK", "zh-CN"] },
])("a switch $what ends in the last language", async ({ steps }) => {
  await initI18n("zh-CN");
  await Promise.all(steps.map((locale) => changeLocale(locale)));
  await settled();
  expect(i18n.language).toBe(steps.at(-1));
  expect(i18n.t("common.operationFailed")).toBe({ "zh-CN": "操作失败", "en-US": "Operation failed", "zh-HK": "操作失敗" }[steps.at(-1)!]);
});
