// The settings panel's sync section against a real WebDAV server: a new user
// fills it in for the test's own Apache mod_dav, "测试连接" succeeds, "立即同步"
// saves and syncs, and a second device with the same settings lists the note.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "@playwright/test";
import { DAV_PASSWORD, DAV_USER, startApacheDav, type ApacheDav } from "./fixtures/apacheDav";
import { eventsOf, expect, invokeFromPage, openPage, startHost, test, type Host } from "./fixtures/host";
import { startKeyring, type Keyring } from "./fixtures/keyring";

let root: string;
let keyring: Keyring;
let dav: ApacheDav;
const hosts: Host[] = [];

test.afterEach(async () => {
  for (const host of hosts.splice(0)) await host.stop();
  await dav?.stop();
  keyring?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

async function openSyncSection(page: Page) {
  await page.getByTitle("账号", { exact: true }).click();
  await page.locator("[data-account-settings]").click();
  const section = page.locator("[data-settings-sync]");
  await expect(section).toBeVisible();
  return section;
}

test("the sync section sets WebDAV up, tests it, syncs, and a second device lists the note", async ({ context }) => {
  test.setTimeout(120_000);
  root = mkdtempSync(path.join(tmpdir(), "zv-sync-settings-e2e-"));
  keyring = await startKeyring(root);
  dav = await startApacheDav();
  const dataDir = path.join(root, "first");
  mkdirSync(path.join(dataDir, "notes"), { recursive: true });
  writeFileSync(path.join(dataDir, "notes", "n1_Shopping list.md"), "# Shopping list\nmilk, rice\n");
  const first = await startHost({ dataDir, env: keyring.env });
  hosts.push(first);
  const page = await openPage(first, context, "main");
  const section = await openSyncSection(page);

  const field = (name: string) => section.locator(`[data-sync-field="${name}"]`);
  // Plain http to another host is warned of, to this machine it is not.
  await field("serverUrl").fill("http://dav.example.net/dav/");
  await expect(section.locator("[data-sync-cleartext]")).toBeVisible();
  await field("serverUrl").fill(dav.url);
  await expect(section.locator("[data-sync-cleartext]")).toHaveCount(0);
  await field("account").fill(DAV_USER);
  await field("password").fill(DAV_PASSWORD);
  await field("passphrase").fill("correct horse battery");
  await field("remoteDir").fill("笔记同步");
  await field("deviceName").fill("desk");

  await section.locator("[data-sync-test]").click();
  await expect(section.locator('[data-sync-notice="ok"]')).toContainText("连接成功", { timeout: 20_000 });
  // The test saves nothing.
  expect((await invokeFromPage(page, "sync_config_get")).body).toMatchObject({ account: "", hasPassword: false });

  // A wrong password fails the test with the server's refusal, not a success.
  await field("password").fill("wrong-password");
  await section.locator("[data-sync-test]").click();
  await expect(section.locator('[data-sync-notice="error"]')).toBeVisible({ timeout: 20_000 });
  await field("password").fill(DAV_PASSWORD);

  await section.locator("[data-sync-now]").click();
  await expect.poll(() => eventsOf(page).some((e) => e.event === "sync://finished"), { timeout: 60_000 }).toBe(true);
  await expect(section.locator("[data-sync-last]")).not.toContainText("还没有同步过", { timeout: 10_000 });
  await expect(section.locator("[data-sync-usage]")).toBeVisible();
  const saved = (await invokeFromPage(page, "sync_config_get")).body as Record<string, unknown>;
  expect(saved).toMatchObject({
    provider: "webdav",
    serverUrl: dav.url,
    account: DAV_USER,
    remoteDir: "笔记同步",
    deviceName: "desk",
    hasPassword: true,
    hasPassphrase: true,
  });
  expect(typeof saved.lastSyncAt).toBe("string");
  // The secrets are in the keyring, never in sync.json.
  const file = readFileSync(path.join(first.configDir, "sync.json"), "utf8");
  expect(file).not.toContain(DAV_PASSWORD);
  expect(file).not.toContain("correct horse battery");
  const status = await invokeFromPage(page, "sync_status");
  expect(status.body).toMatchObject({ running: false, lastError: null });

  // A second device, set up through its own sync section, gets the note.
  const second = await startHost({ dataDir: path.join(root, "second"), env: keyring.env });
  hosts.push(second);
  const other = await openPage(second, context, "main");
  const otherSection = await openSyncSection(other);
  const otherField = (name: string) => otherSection.locator(`[data-sync-field="${name}"]`);
  await otherField("serverUrl").fill(dav.url);
  await otherField("account").fill(DAV_USER);
  await otherField("password").fill(DAV_PASSWORD);
  await otherField("passphrase").fill("correct horse battery");
  await otherField("remoteDir").fill("笔记同步");
  await otherField("deviceName").fill("laptop");
  await otherSection.locator("[data-sync-save]").click();
  await expect(otherSection.locator('[data-sync-notice="ok"]')).toBeVisible({ timeout: 10_000 });
  await otherSection.locator("[data-sync-now]").click();
  await expect
    .poll(
      async () => {
        const listed = (await invokeFromPage(other, "notes_list")).body as Array<{ title: string }>;
        return listed.map((n) => n.title);
      },
      { timeout: 60_000 },
    )
    .toContain("Shopping list");
});
