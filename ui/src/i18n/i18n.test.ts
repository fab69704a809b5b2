import { beforeAll, describe, expect, test } from "vitest";
import { prunedImagesText } from "../App";
import { cloudErrorText } from "../lib/cloudAccount";
import { noteDisplayTitle } from "../lib/noteFilter";
import { syncFailureText } from "../lib/syncProgress";
import { repeatLabel } from "../lib/todoDates";
import { otherVersionTitle } from "../session/otherVersion";
import { changeLocale, i18n, initI18n, messageTable, translate } from ".";

beforeAll(async () => {
  await initI18n("zh-CN");
});

describe("translations", () => {
  test.each([
    { locale: "en-US", key: "errors.noteNotFound", fallback: "x", want: "Note not found" },
    { locale: "en-US", key: "todo.title", fallback: "待办", want: "待办" },
    { locale: "zh-HK", key: "todo.title", fallback: "待办", want: "待办" },
    { locale: "zh-HK", key: "common.operationFailed", fallback: "x", want: "操作失敗" },
    { locale: "zh-HK", key: "about.productName", fallback: "x", want: "青禾筆記" },
    { locale: "en-US", key: "common.wordCount", fallback: "x", want: "3 characters" },
    { locale: "en-US", key: "markdown.copied", fallback: "x", want: "Copied" },
    { locale: "zh-CN", key: "main.toolbar.bold", fallback: "x", want: "粗体" },
  ])("$locale $key", async ({ locale, key, fallback, want }) => {
    await i18n.changeLanguage(locale);
    expect(i18n.t(key, { defaultValue: fallback, count: 3 })).toBe(want);
  });

  test("a key missing in a table shows its zh-CN text", async () => {
    expect(await messageTable("zh-HK")).toBeDefined();
    const merged = (await messageTable("en-US")) as Record<string, Record<string, unknown>>;
    expect(Object.keys(merged.errors)).toEqual(Object.keys(((await messageTable("zh-CN")) as Record<string, object>).errors));
  });

  test("an empty text counts as missing", async () => {
    i18n.addResource("en-US", "translation", "probe.empty", "");
    await i18n.changeLanguage("en-US");
    expect(i18n.t("probe.empty", { defaultValue: "默认" })).toBe("默认");
  });

  test("a second init returns the first call's promise", () => {
    expect(initI18n("en-US")).toBe(initI18n("zh-HK"));
  });

  test("changeLocale switches only to a different language", async () => {
    await i18n.changeLanguage("zh-CN");
    let switches = 0;
    const count = () => switches++;
    i18n.on("languageChanged", count);
    await changeLocale("zh-CN");
    expect(switches).toBe(0);
    await changeLocale("en");
    expect(i18n.language).toBe("en-US");
    expect(switches).toBe(1);
    i18n.off("languageChanged", count);
  });
});

describe("texts built outside the views follow the language", () => {
  const untitled = { title: "", preview: "" };
  test.each([
    { what: "custom repeat", locale: "zh-CN", text: () => repeatLabel("days:3", translate), want: "每3天" },
    { what: "custom repeat, the same in every language", locale: "en-US", text: () => repeatLabel("days:3", translate), want: "每3天" },
    { what: "timed repeat, the same in every language", locale: "zh-HK", text: () => repeatLabel("every:7200", translate), want: "每2小时" },
    { what: "untitled note", locale: "en-US", text: () => noteDisplayTitle(untitled), want: "Untitled note" },
    { what: "other-version title", locale: "zh-HK", text: () => otherVersionTitle(""), want: "無標題筆記（另一版本）" },
    { what: "cloud failure", locale: "en-US", text: () => cloudErrorText(null), want: "Something went wrong, please try again later" },
    { what: "sync failure", locale: "zh-HK", text: () => syncFailureText({}), want: "同步失敗，請稍後重試" },
    { what: "pruned images", locale: "en-US", text: () => prunedImagesText(2) ?? "", want: expect.stringMatching(/^Cleared 2 picture/) },
  ])("$locale $what", async ({ locale, text, want }) => {
    await i18n.changeLanguage(locale);
    expect(text()).toEqual(want);
  });
});
