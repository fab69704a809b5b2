import { beforeAll, describe, expect, test } from "vitest";
import { i18n, initI18n } from "../i18n";
import {
  foldSyncProgress,
  freshProgressView,
  isQuotaFailure,
  localDayKey,
  syncFailureText,
  syncHostText,
  syncProgressLabel,
  syncProgressPercent,
  type SyncProgress,
} from "./syncProgress";

const rec = (phase: string, current = 0, total = 0, bytesDone = 0, bytesTotal = 0): SyncProgress => ({
  phase,
  current,
  total,
  bytesDone,
  bytesTotal,
});

describe("the ring's percent", () => {
  test("a run's records never take the ring back", () => {
    const shown: number[] = [];
    let view = freshProgressView();
    for (const r of [rec("connecting"), rec("scanning"), rec("downloading", 3, 10), rec("scanning"), rec("merging")]) {
      view = foldSyncProgress(view, r);
      shown.push(view.floor);
    }
    expect(shown).toEqual([0, 6, 24, 46, 46]);
  });

  test.each([
    ["downloading without counts", rec("downloading"), 0, 14],
    ["bytes win over counts", rec("uploading", 1, 10, 50, 100), 0, 78],
    ["counts clamp to the band", rec("uploading", 20, 10), 0, 94],
    ["connecting stops short of scanning", rec("connecting", 1, 1), 0, 5],
    ["merging stops short of uploading", rec("merging", 1, 1), 0, 61],
    ["the second scan sits at 46", rec("scanning", 5, 10), 1, 46],
    ["done", rec("done", 1, 1), 0, 100],
    ["an unknown phase", rec("warp", 1, 2), 0, 0],
  ])("%s", (_name, record, before, percent) => {
    expect(syncProgressPercent(record, before)).toBe(percent);
  });

  test("the very record folded last is not counted twice", () => {
    const r = rec("scanning");
    const once = foldSyncProgress(freshProgressView(), r);
    expect(foldSyncProgress(once, r)).toBe(once);
    expect(foldSyncProgress(once, { ...r }).counts.scanning).toBe(2);
  });
});

test.each([
  [null, "同步中…"],
  [rec("downloading", 12, 10), "正在下载 10/10"],
  [rec("scanning"), "正在比对"],
  [rec("uploading", 2, 5), "正在上传 2/5"],
  [rec("cleanup"), "正在清理…"],
  [rec("done"), "同步完成"],
])("progress text of %j", (record, text) => {
  expect(syncProgressLabel(record)).toBe(text);
});

test.each([
  ["连不上", null, "连不上"],
  [{ code: "x", message: "云空间不足" }, null, "云空间不足"],
  [{ message: "  " }, null, "同步失败，请稍后重试"],
  [42, null, "同步失败，请稍后重试"],
])("failure text of %j", (error, _unused, text) => {
  expect(syncFailureText(error)).toBe(text);
});

describe("the host's text of a sync not set up follows the interface language", () => {
  beforeAll(async () => {
    await initI18n("zh-CN");
  });
  test.each([
    ["en-US", "Sync is not set up yet: log in to your cloud account under Settings → Data sync first"],
    ["zh-HK", "還沒有設定同步：請先在「設定 → 資料同步」裡登入青禾雲帳號"],
    ["zh-CN", "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号"],
  ])("%s", async (locale, text) => {
    await i18n.changeLanguage(locale);
    expect(syncHostText("还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号")).toBe(text);
    expect(syncFailureText({ code: "syncNotConfigured", message: "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号" })).toBe(text);
    expect(syncHostText("连不上")).toBe("连不上");
  });
});

test("quota failures in any letter case, and the day key", () => {
  expect(["本月同步额度已用完", "云空间不足", "Monthly QUOTA reached"].every(isQuotaFailure)).toBe(true);
  expect(isQuotaFailure("网络超时")).toBe(false);
  expect(localDayKey(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
});
