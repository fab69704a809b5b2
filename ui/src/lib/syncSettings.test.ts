import { describe, expect, test } from "vitest";
import {
  formatBytes,
  formOf,
  formOnProvider,
  passwordStored,
  recordOf,
  sendsPasswordInClear,
  typedSecret,
  usageThisMonth,
  type SyncConfigView,
} from "./syncSettings";

const loaded: SyncConfigView = {
  provider: "webdav",
  enabled: true,
  serverUrl: "https://dav.example.net/dav/",
  account: "me@example.net",
  remoteDir: "素舟",
  deviceName: "desk",
  syncImages: false,
  autoIntervalMinutes: 15,
  lastSyncAt: "2026-12-01T08:00:00+00:00",
  lastResult: "上传 1",
  kdfIterations: 2,
  hasPassword: true,
  hasPassphrase: true,
};

describe("the record a save sends", () => {
  test("takes the typed fields trimmed and keeps what the form does not show", () => {
    const form = { ...formOf(loaded), serverUrl: " https://other.example.net/ ", remoteDir: " 笔记 ", deviceName: "laptop" };
    expect(recordOf(loaded, form)).toEqual({
      provider: "webdav",
      enabled: true,
      serverUrl: "https://other.example.net/",
      account: "me@example.net",
      remoteDir: "笔记",
      deviceName: "laptop",
      syncImages: false,
      autoIntervalMinutes: 15,
      lastSyncAt: "2026-12-01T08:00:00+00:00",
      lastResult: "上传 1",
      kdfIterations: 2,
    });
  });

  test("leaves an unset iteration count out and derives enabled from the interval", () => {
    const record = recordOf({ ...loaded, kdfIterations: undefined, autoIntervalMinutes: 0, enabled: true }, formOf(loaded));
    expect(record).not.toHaveProperty("kdfIterations");
    expect(record.enabled).toBe(false);
  });

  test.each([
    ["", null],
    ["   ", null],
    [" secret ", " secret "],
  ])("a typed secret %j is sent as %j", (typed, sent) => {
    expect(typedSecret(typed)).toBe(sent);
  });
});

describe("the form on another provider", () => {
  const cloud: SyncConfigView = { ...loaded, provider: "cloud", serverUrl: "https://cloud.example.net", account: "me@example.com" };
  test.each([
    // loaded, fields typed before the switch, provider picked, address and account shown, password shown as stored
    ["cloud", {}, "webdav", "", "", false],
    ["cloud", { serverUrl: "https://dav.example.net/dav/", account: "dav-user" }, "webdav", "https://dav.example.net/dav/", "dav-user", false],
    ["cloud", { serverUrl: "", account: "" }, "cloud", "https://cloud.example.net", "me@example.com", true],
    ["webdav", {}, "cloud", "https://dav.example.net/dav/", "me@example.net", false],
    ["webdav", {}, "webdav", "https://dav.example.net/dav/", "me@example.net", true],
  ] as const)("loaded %s, typed %j, %s shows its own fields", (from, typed, provider, serverUrl, account, stored) => {
    const view = from === "cloud" ? cloud : loaded;
    const form = formOnProvider(view, { ...formOf(view), ...typed }, provider);
    expect(form).toMatchObject({ provider, serverUrl, account, remoteDir: view.remoteDir, deviceName: view.deviceName });
    expect(passwordStored(view, form)).toBe(stored);
  });

  // The cloud form has no secret fields: an app password or a passphrase typed
  // for WebDAV saved with the cloud would replace the log-in token and the
  // escrowed key, and the password would go to the cloud service as a token.
  test.each(["cloud", "webdav"] as const)("loaded %s, the secrets typed for WebDAV stay off the cloud form", (from) => {
    const view = from === "cloud" ? cloud : loaded;
    const typed = { ...formOf(view), provider: "webdav" as const, password: "dav-app-pass", passphrase: "own-passphrase" };
    expect(formOnProvider(view, typed, "cloud")).toMatchObject({ provider: "cloud", password: "", passphrase: "" });
  });
});

test.each([
  ["http://dav.example.net/dav/", true],
  ["HTTP://192.168.1.5:8080/", true],
  ["https://dav.example.net/dav/", false],
  ["http://127.0.0.1:8080/", false],
  ["http://localhost/dav/", false],
  ["http://[::1]:81/", false],
  ["not an address", false],
])("plain http to %s warns: %s", (url, warns) => {
  expect(sendsPasswordInClear(url)).toBe(warns);
});

test.each([
  [0, "0 B"],
  [1023, "1023 B"],
  [1536, "1.5 KB"],
  [5 * 1024 * 1024, "5.0 MB"],
  [3 * 1024 ** 3, "3.0 GB"],
])("%d bytes read %s", (bytes, text) => {
  expect(formatBytes(bytes)).toBe(text);
});

test.each([
  ["the month of the last run", "2026-03", new Date(2026, 2, 31, 23, 59), { up: 1000, down: 2000 }],
  ["a later month: nothing moved yet", "2026-03", new Date(2026, 3, 1, 0, 1), { up: 0, down: 0 }],
  ["the same month of another year", "2025-03", new Date(2026, 2, 5), { up: 0, down: 0 }],
  ["no run counted yet", "", new Date(2026, 2, 5), { up: 0, down: 0 }],
])("this month's usage, %s", (_name, month, now, expected) => {
  const usage = { version: 1, month, monthUp: 1000, monthDown: 2000, totalUp: 5000, totalDown: 6000, lastAt: null, syncCount: 3 };
  expect(usageThisMonth(usage, now)).toEqual(expected);
});
