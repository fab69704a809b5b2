// The account page and the sync ring against the real host, a keyring of the
// test's own and a loopback fake of the cloud service.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startFakeCloud, type FakeCloud } from "./fixtures/fakeCloud";
import { answerOpenDialog, expect, invokeFromPage, openPage, recordInvokes, startHost, test, type Host } from "./fixtures/host";
import { startKeyring, type Keyring } from "./fixtures/keyring";
import { syncRingSeen, watchSyncRing } from "./fixtures/syncRing";

let root: string;
let keyring: Keyring;
let cloud: FakeCloud;
let host: Host;

async function start(delayMs = 0) {
  root = mkdtempSync(path.join(tmpdir(), "zv-cloud-e2e-"));
  keyring = await startKeyring(root);
  cloud = await startFakeCloud("tok-e2e", delayMs);
  const configDir = path.join(root, "config");
  host = await startHost({
    env: { ...keyring.env, ZINDLE_VELLIX_CONFIG_DIR: configDir },
  });
  // The cloud provider with the fake's address: the log-in goes there. The
  // host makes its configuration folder only when it first writes there.
  mkdirSync(configDir, { recursive: true });
  writeFileSync(
    path.join(configDir, "sync.json"),
    JSON.stringify({
      provider: "cloud", enabled: false, serverUrl: `${cloud.url}/`, account: "", remoteDir: "笔记",
      deviceName: "pc", syncImages: true, autoIntervalMinutes: 0,
    }),
  );
}

test.afterEach(async () => {
  await host?.stop();
  await cloud?.close();
  keyring?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("log in with an e-mail code, see the account and devices, and log out", async ({ context }) => {
  await start();
  const page = await openPage(host, context, "main");
  await page.locator("[data-account-button]").click();
  const form = page.locator("[data-account-login]");
  await expect(form).toBeVisible();

  await page.locator("[data-account-email]").fill("me@example");
  await page.locator("[data-account-submit]").click();
  await expect(page.locator("[data-account-error]")).toHaveText("邮箱格式不对，检查一下");
  expect(cloud.requests.filter((r) => r.includes("send-code"))).toEqual([]);

  await page.locator("[data-account-email]").fill(" me@example.com ");
  await page.locator("[data-account-submit]").click();
  await expect(page.locator("[data-account-resend]")).toHaveText(/^(60|59)s$/);
  await page.locator("[data-account-code]").fill("12ab345");
  await expect(page.locator("[data-account-code]")).toHaveValue("12345");
  await expect(page.locator("[data-account-submit]")).toBeDisabled();
  await page.locator("[data-account-code]").fill("123456");
  await page.locator("[data-account-submit]").click();

  await expect(page.locator("[data-account-nickname]")).toHaveText("小舟");
  await expect(page.locator("[data-account-space-percent]")).toHaveText("0.01%");
  await expect(page.locator("[data-account-quota-percent]")).toHaveText("91.0%");
  await expect(page.locator("[data-account-quota-reset]")).toHaveText("2 月 1 日重置");
  await expect(page.locator("[data-account-escrow]")).toContainText("云端会替你保管同步密钥");

  // The account settings page keeps the phone number on this device only.
  await page.locator("[data-account-header]").click();
  const profile = page.locator("[data-account-profile-page]");
  await expect(profile.locator('[data-account-profile-row="id"]')).toContainText("7");
  await profile.locator('[data-account-profile-row="phone"]').click();
  await profile.locator('[data-account-profile-row="phone"] input').fill(" 13800000000 ");
  await profile.locator('[data-account-profile-row="phone"] input').press("Enter");
  await expect(profile.locator('[data-account-profile-row="phone"]')).toContainText("13800000000");
  await page.locator("[data-account-profile-back]").click();
  await expect(profile).toHaveCount(0);
  await page.locator("[data-account-manage]").click();
  await expect(page.locator("[data-account-device]")).toHaveCount(2);
  await expect(page.locator('[data-account-device="d-1"] [data-account-remove-device]')).toHaveCount(0);
  await page.locator('[data-account-device="d-2"] [data-account-remove-device]').click();
  await expect(page.locator("[data-account-device]")).toHaveCount(1);
  expect(cloud.requests).toContain("DELETE /api/devices/d-2");

  // The host keeps the log-in: the settings name the cloud and the account.
  const config = await invokeFromPage(page, "sync_config_get");
  expect(config.body).toMatchObject({ provider: "cloud", account: "me@example.com", hasPassword: true, hasPassphrase: true });

  await page.locator("[data-account-logout]").click();
  await page.locator("[data-account-confirm-logout]").click();
  await expect(form).toBeVisible();
  expect((await invokeFromPage(page, "cloud_account")).body).toMatchObject({ code: "cloudNotLoggedIn" });
});

test("back from the cloud to WebDAV, the form starts without the cloud's address and account", async ({ context }) => {
  await start();
  const page = await openPage(host, context, "main");
  // WebDAV was set up before: its app password and a passphrase of the user's own.
  const webdav = {
    provider: "webdav", enabled: false, serverUrl: "https://dav.example.net/dav/", account: "dav-user", remoteDir: "笔记",
    deviceName: "pc", syncImages: true, autoIntervalMinutes: 0, lastSyncAt: null, lastResult: null,
  };
  expect((await invokeFromPage(page, "sync_config_save", { config: webdav, password: "dav-app-pass", passphrase: "own-passphrase" })).status).toBe(200);
  await invokeFromPage(page, "cloud_logout");  // as after an earlier log-out: the token entry is there, blank
  const cloudConfig = { ...webdav, provider: "cloud", serverUrl: cloud.url, account: "" };
  expect((await invokeFromPage(page, "sync_config_save", { config: cloudConfig })).status).toBe(200);

  await page.locator("[data-account-button]").click();
  await page.locator("[data-account-email]").fill("me@example.com");
  await page.locator("[data-account-submit]").click();
  await page.locator("[data-account-code]").fill("123456");
  await page.locator("[data-account-submit]").click();
  await expect(page.locator("[data-account-nickname]")).toHaveText("小舟");

  await page.locator("[data-account-settings]").click();
  const section = page.locator("[data-settings-sync]");
  await section.getByRole("radio", { name: "WebDAV" }).click();
  // The cloud's address is no WebDAV server, and the stored secret is the cloud's token.
  await expect(section.locator('[data-sync-field="serverUrl"]')).toHaveValue("");
  await expect(section.locator('[data-sync-field="account"]')).toHaveValue("");
  await expect(section.locator('[data-sync-field="password"]')).toHaveAttribute("placeholder", "");
  await expect(section.locator("[data-sync-now]")).toBeDisabled();
  // Secrets typed for WebDAV and left there: neither is the cloud's.
  await section.locator('[data-sync-field="password"]').fill("dav-typed-pass");
  await section.locator('[data-sync-field="passphrase"]').fill("typed-passphrase");

  // Back on the cloud the form is the logged-in one again, and a run goes to the cloud.
  await section.getByRole("radio", { name: "云同步" }).click();
  const finished = async () => ((await invokeFromPage(page, "sync_status")).body.lastReport?.finishedAt ?? null) as string | null;
  await expect.poll(async () => (await invokeFromPage(page, "sync_status")).body.running).toBe(false);
  const before = await finished();
  await section.locator("[data-sync-now]").click();
  await expect.poll(finished).not.toBe(before);
  expect((await invokeFromPage(page, "sync_config_get")).body).toMatchObject({ provider: "cloud", serverUrl: cloud.url, account: "me@example.com" });
  expect(cloud.authorizations.filter((a) => !a.startsWith("Bearer "))).toEqual(cloud.authorizations.filter((a) => a === ""));
  expect(cloud.authorizations.filter((a) => a.startsWith("Bearer ") && a !== "Bearer tok-e2e")).toEqual([]);
  expect((await invokeFromPage(page, "sync_status")).body.lastError ?? null).toBeNull();
  expect((await invokeFromPage(page, "cloud_account")).status).toBe(200);
});

test("the sync ring follows a manual run to its end", async ({ context }) => {
  await start(60);
  const page = await openPage(host, context, "main");
  const login = await invokeFromPage(page, "cloud_login", {
    email: "me@example.com", code: "123456", deviceName: "Windows 电脑", platform: "windows",
  });
  expect(login.status).toBe(200);
  const button = page.getByTestId("main-sync-button");
  // The window's own runs after the log-in (its start-up run, the revision watcher's first) hold the
  // trigger while they are in flight, and a click meanwhile is ignored: click again once they end.
  await expect(async () => {
    await expect(button).toHaveAttribute("data-sync-state", "idle", { timeout: 30_000 });
    await watchSyncRing(page);
    await button.click();
    await expect(button).toHaveAttribute("data-sync-state", "running", { timeout: 2_000 });
  }).toPass({ timeout: 60_000 });
  await expect(button).toHaveAttribute("data-sync-state", "idle", { timeout: 30_000 });
  const seen = await syncRingSeen(page);
  expect(seen.length).toBeGreaterThan(1);
  expect([...seen].sort((a, b) => a - b)).toEqual(seen);
  expect([...cloud.files.keys()]).toContain("manifest.enc");
  expect(await button.getAttribute("title")).toBe("立即同步");
});

test("a device whose key the escrow gave up stops before it sets the cloud up, and a new log-in lets it sync", async ({ context }) => {
  await start();
  // Another device's first log-in lands its key in the escrow while this one sets up the account's storage.
  cloud.setKeyOnceStored("kdf.json", "sk-the-other-first-devices-key");
  const page = await openPage(host, context, "main");
  const logIn = async () => {
    await page.locator("[data-account-email]").fill("me@example.com");
    await page.locator("[data-account-submit]").click();
    await page.locator("[data-account-code]").fill("123456");
    await page.locator("[data-account-submit]").click();
    await expect(page.locator("[data-account-nickname]")).toHaveText("小舟");
  };
  await page.locator("[data-account-button]").click();
  await logIn();
  const button = page.getByTestId("main-sync-button");
  // Runs until the button's title says `title`, clicking whenever no run is going on.
  const syncUntil = async (title: string) =>
    expect(async () => {
      if (!["running", "auto"].includes((await button.getAttribute("data-sync-state")) ?? "")) await button.click();
      await expect(button).toHaveAttribute("title", title, { timeout: 5_000 });
    }).toPass({ timeout: 60_000 });

  await syncUntil(
    "上次同步失败：青禾云账号保存的同步密钥不是本机正在用的口令：为免用另一把密钥建立云端数据，已停止同步。" +
      "请重新登录青禾云账号（点击重试）",
  );
  expect([...cloud.files.keys()].filter((p) => p === "kdf.json" || p === "manifest.enc" || p.startsWith("objects/"))).toEqual([]);

  await page.locator("[data-account-logout]").click();
  await page.locator("[data-account-confirm-logout]").click();
  await logIn();
  await syncUntil("立即同步");
  expect((await invokeFromPage(page, "sync_status")).body.lastError ?? null).toBeNull();
  expect([...cloud.files.keys()]).toEqual(expect.arrayContaining(["kdf.json", "manifest.enc"]));
  expect(cloud.key()).toBe("sk-the-other-first-devices-key");

  // A passphrase of its own on a device of the account (kept from a WebDAV set-up, say) opens none
  // of the account's data: the same log-in gives it the escrowed key again.
  const { hasPassword: _password, hasPassphrase: _passphrase, ...config } = (await invokeFromPage(page, "sync_config_get")).body;
  expect((await invokeFromPage(page, "sync_config_save", { config, passphrase: "a-passphrase-of-its-own" })).status).toBe(200);
  await syncUntil("上次同步失败：同步口令不正确：云端的数据是用另一个口令加密的（点击重试）");
  await page.locator("[data-account-logout]").click();
  await page.locator("[data-account-confirm-logout]").click();
  await logIn();
  await syncUntil("立即同步");
  expect((await invokeFromPage(page, "sync_status")).body.lastError ?? null).toBeNull();
});

test("the window keeps starting its 30-second runs after the computer's clock is set back", async ({ context }) => {
  await start();
  await context.clock.install();
  const page = await openPage(host, context, "main");
  const invokes = recordInvokes(page);
  const login = await invokeFromPage(page, "cloud_login", {
    email: "me@example.com", code: "123456", deviceName: "Windows 电脑", platform: "windows",
  });
  expect(login.status).toBe(200);
  const button = page.getByTestId("main-sync-button");
  const runsStarted = () => invokes.filter((c) => c === "sync_now").length;
  // The revision stays the same: only the 30 s fallback starts runs.
  await page.clock.fastForward(31_000);
  await expect.poll(runsStarted).toBeGreaterThan(0);
  await expect(button).toHaveAttribute("data-sync-state", "idle", { timeout: 30_000 });
  const before = runsStarted();
  await page.clock.setSystemTime(new Date(Date.now() - 3600_000));
  await page.clock.fastForward(31_000);
  await expect.poll(runsStarted, { timeout: 5_000 }).toBe(before + 1);
  await expect(button).toHaveAttribute("data-sync-state", "idle", { timeout: 30_000 });
});

/** The width and height in a JPEG's start-of-frame segment. */
function jpegSize(bytes: Buffer): { width: number; height: number } | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  for (let i = 2; i + 9 < bytes.length; ) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1];
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    }
    i += 2 + bytes.readUInt16BE(i + 2);
  }
  return null;
}

test("change the avatar: pick a picture, drag it in the cropper, and the cloud gets the square", async ({ context }) => {
  await start();
  const page = await openPage(host, context, "main");
  const login = await invokeFromPage(page, "cloud_login", {
    email: "me@example.com", code: "123456", deviceName: "Windows 电脑", platform: "windows",
  });
  expect(login.status).toBe(200);
  // A picture twice as wide as high: red on the left half, blue on the right.
  const png = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 80;
    canvas.height = 40;
    const ctx = canvas.getContext("2d")!;
    ctx.fillStyle = "#ff0000";
    ctx.fillRect(0, 0, 40, 40);
    ctx.fillStyle = "#0000ff";
    ctx.fillRect(40, 0, 40, 40);
    return canvas.toDataURL("image/png");
  });
  const picture = path.join(root, "头像.png");
  writeFileSync(picture, Buffer.from(png.slice(png.indexOf(",") + 1), "base64"));

  await page.locator("[data-account-button]").click();
  await page.locator("[data-account-header]").click();
  const avatarRow = page.locator('[data-account-profile-row="avatar"]');
  await avatarRow.click();
  const viewer = page.locator("[data-avatar-viewer]");
  await expect(viewer).toContainText("M");
  await viewer.click({ position: { x: 5, y: 5 } });
  await expect(viewer).toHaveCount(0);

  // A cancelled dialog changes nothing.
  await answerOpenDialog(page, null);
  await avatarRow.click();
  await viewer.getByRole("button", { name: "更改" }).click();
  await expect(viewer).toHaveCount(0);
  await expect(page.locator("[data-avatar-cropper]")).toHaveCount(0);

  await answerOpenDialog(page, [picture]);
  await avatarRow.click();
  await viewer.getByRole("button", { name: "更改" }).click();
  const cropper = page.locator("[data-avatar-cropper]");
  await expect(cropper.locator("[data-avatar-crop-confirm]")).toBeEnabled();
  // Dragged far to the right, the picture stops with its left edge at the box's: the red half.
  const box = (await cropper.locator("[data-avatar-crop-box]").boundingBox())!;
  expect(box.width).toBeCloseTo(288, 0);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2, { steps: 4 });
  await page.mouse.move(box.x + box.width / 2 + 300, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await cropper.locator("[data-avatar-crop-confirm]").click();
  await expect(cropper).toHaveCount(0);

  await expect.poll(() => cloud.avatarUploads.length).toBe(1);
  const sent = cloud.avatarUploads[0];
  expect(sent).toMatch(/^data:image\/jpeg;base64,/);
  expect(jpegSize(Buffer.from(sent.slice(sent.indexOf(",") + 1), "base64"))).toEqual({ width: 256, height: 256 });
  const colours = await page.evaluate(async (url) => {
    const img = new Image();
    img.src = url;
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d")!;
    ctx.drawImage(img, 0, 0);
    return [20, 128, 230].map((x) => Array.from(ctx.getImageData(x, 128, 1, 1).data.slice(0, 3)));
  }, sent);
  for (const [r, g, b] of colours) {
    expect(r).toBeGreaterThan(200);
    expect(g).toBeLessThan(60);
    expect(b).toBeLessThan(60);
  }

  await expect(page.getByText("头像已同步到云端")).toBeVisible();
  await expect(page.locator("[data-account-avatar-syncing]")).toHaveCount(0);
  await expect(avatarRow.locator("img")).toHaveAttribute("src", sent);
  await expect(page.locator("[data-account-avatar] img")).toHaveAttribute("src", sent);
  expect(await page.evaluate(() => localStorage.getItem("account-avatar:me@example.com"))).toBe(sent);
});
