// The sync ring against a real WebDAV server: the host's WebDAV provider
// pointed at a private Apache mod_dav, a run started from the page, the ring
// following the host's own progress events to the end, and the encrypted
// files on the server's disk.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { foldSyncProgress, freshProgressView, type SyncProgress } from "../src/lib/syncProgress";
import { DAV_PASSWORD, DAV_USER, startApacheDav, type ApacheDav } from "./fixtures/apacheDav";
import { eventsOf, expect, invokeFromPage, openPage, startHost, test, type Host } from "./fixtures/host";
import { startKeyring, type Keyring } from "./fixtures/keyring";
import { syncRingSeen, watchSyncRing } from "./fixtures/syncRing";

let root: string;
let keyring: Keyring;
let dav: ApacheDav;
let host: Host;

test.afterEach(async () => {
  await host?.stop();
  await dav?.stop();
  keyring?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the sync ring follows a WebDAV run against Apache to its end", async ({ context }) => {
  root = mkdtempSync(path.join(tmpdir(), "zv-webdav-e2e-"));
  keyring = await startKeyring(root);
  dav = await startApacheDav();
  // Notes and pictures enough for several progress steps.
  const dataDir = path.join(root, "data");
  mkdirSync(path.join(dataDir, "notes"), { recursive: true });
  mkdirSync(path.join(dataDir, "images", "n1"), { recursive: true });
  const files = 12;
  for (let i = 1; i <= files; i++) {
    writeFileSync(path.join(dataDir, "notes", `n${i}_Note ${i}.md`), `# note ${i}\n${"text ".repeat(200 * i)}`);
  }
  writeFileSync(path.join(dataDir, "images", "n1", "p.png"), Buffer.alloc(400_000, 7));
  host = await startHost({ dataDir, env: keyring.env });
  const page = await openPage(host, context, "main");

  const saved = await invokeFromPage(page, "sync_config_save", {
    config: {
      provider: "webdav", enabled: true, serverUrl: dav.url, account: DAV_USER, remoteDir: "笔记",
      deviceName: "pc", syncImages: true, autoIntervalMinutes: 0, kdfIterations: 2,
    },
    password: DAV_PASSWORD,
    passphrase: "passphrase-e2e",
  });
  expect(saved.status).toBe(200);
  expect(saved.body).toMatchObject({ provider: "webdav", serverUrl: dav.url });

  await watchSyncRing(page);
  const button = page.getByTestId("main-sync-button");
  await expect(button).toHaveAttribute("data-sync-state", "idle");
  await button.click();
  await expect(button).toHaveAttribute("data-sync-state", "running");
  await expect(button).toHaveAttribute("data-sync-state", "idle", { timeout: 45_000 });
  await expect.poll(() => eventsOf(page).some((e) => e.event === "sync://finished"), { timeout: 10_000 }).toBe(true);
  expect(await button.getAttribute("title")).toBe("立即同步");

  // The ring showed only what the host's progress events, folded in order, give.
  const records = eventsOf(page)
    .filter((e) => e.event === "sync://progress")
    .map((e) => e.payload as SyncProgress);
  expect(records.map((r) => r.phase)).toEqual(expect.arrayContaining(["connecting", "uploading"]));
  expect(records[records.length - 1].phase).toBe("done");
  let view = freshProgressView();
  const folded = [view.floor];
  for (const r of records) {
    view = foldSyncProgress(view, r);
    if (folded[folded.length - 1] !== view.floor) folded.push(view.floor);
  }
  expect(folded[folded.length - 1]).toBe(100);
  const seen = await syncRingSeen(page);
  expect(seen.length).toBeGreaterThan(1);
  let at = 0;
  for (const percent of seen) {
    at = folded.indexOf(percent, at);
    expect(at, `ring ${seen.join(",")} within ${folded.join(",")}`).toBeGreaterThanOrEqual(0);
  }

  // The run's files are on the server's disk, encrypted: one object per file.
  const remote = path.join(dav.folder, "笔记");
  expect(readdirSync(remote)).toEqual(expect.arrayContaining(["kdf.json", "manifest.enc", "objects"]));
  const objects = readdirSync(path.join(remote, "objects"));
  expect(objects.length).toBeGreaterThanOrEqual(files + 1);
  expect(objects.every((name) => name.endsWith(".enc"))).toBe(true);
  const status = await invokeFromPage(page, "sync_status");
  expect(status.body).toMatchObject({ running: false, lastError: null });
});
