import { render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import { SyncSettingsSection } from "./SyncSettingsSection";

vi.mock("../../bridge", () => ({ listen: vi.fn(async () => () => undefined) }));
vi.mock("../../api/cloud", () => ({
  syncConfigGet: vi.fn(async () => ({
    provider: "webdav", enabled: false, serverUrl: "https://dav.example.net/dav/", account: "me", remoteDir: "素舟",
    deviceName: "pc", syncImages: true, autoIntervalMinutes: 0, lastSyncAt: "2026-03-31T15:00:00+00:00",
    lastResult: "上传 3 · 下载 0", hasPassword: true, hasPassphrase: true,
  })),
  syncUsageGet: vi.fn(async () => ({
    version: 1, month: "2026-03", monthUp: 5 * 1024 * 1024, monthDown: 2048, totalUp: 9 * 1024 * 1024,
    totalDown: 4096, lastAt: "2026-03-31T15:00:00+00:00", syncCount: 4,
  })),
  syncConfigSave: vi.fn(),
  syncNow: vi.fn(),
  syncTestConnection: vi.fn(),
}));

beforeAll(async () => {
  await initI18n("zh-CN");
});
afterEach(() => vi.useRealTimers());

// The usage file's month counters are those of the month of its last counted
// run: shown in a later month, they are no traffic of this month.
test.each([
  ["in the month of the last run", new Date(2026, 2, 31, 23, 30), "本月上传 5.0 MB、下载 2.0 KB"],
  ["in a later month", new Date(2026, 4, 2, 9, 0), "本月上传 0 B、下载 0 B"],
])("the usage line %s", async (_name, now, month) => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(now);
  render(<SyncSettingsSection />);
  const line = await screen.findByText((_, el) => el?.hasAttribute("data-sync-usage") ?? false);
  expect(line.textContent).toContain(month);
  expect(line.textContent).toContain("累计上传 9.0 MB、下载 4.0 KB，共 4 次");
});
