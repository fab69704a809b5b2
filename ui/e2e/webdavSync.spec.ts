// The sync ring against a real WebDAV server: the host's WebDAV provider
// pointed at a private Apache mod_dav, a run started from the page, the ring
// following the host's own progress events to the end, and the encrypted
// files on the server's disk.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { foldSyncProgress, freshProgressView, type SyncProgress } from "../src/lib/syncProgress";
import { DAV_PASSWORD, DAV_USER, startApacheDav, type ApacheDav } from "./fixtures/apacheDav";
import type { Browser, BrowserContext, Page } from "@playwright/test";
import { noteFile, storedNotes } from "./fixtures/dataFolder";
import { eventsOf, expect, invokeFromPage, openPage, startHost, test, type Host } from "./fixtures/host";
import { startKeyring, type Keyring } from "./fixtures/keyring";
import { syncRingSeen, watchSyncRing } from "./fixtures/syncRing";

let root: string;
let keyring: Keyring;
let dav: ApacheDav;
let host: Host;
let otherHost: Host | undefined;

test.afterEach(async () => {
  await host?.stop();
  await otherHost?.stop();
  otherHost = undefined;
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

/** A device of its own on the shared server: a host, its main window (in a browser context of its own) and sync set up. */
// The desk and the laptop, each a host of its own syncing to one Apache WebDAV folder.
async function twoDevices(browser: Browser) {
  root = mkdtempSync(path.join(tmpdir(), "zv-webdav-e2e-"));
  keyring = await startKeyring(root);
  dav = await startApacheDav();
  const desk = await device(browser, "desk");
  host = desk.host;
  const laptop = await device(browser, "laptop");
  otherHost = laptop.host;
  return { desk, laptop };
}

async function device(browser: Browser, name: string): Promise<{ host: Host; context: BrowserContext; main: Page }> {
  const started = await startHost({ dataDir: path.join(root, name), env: keyring.env });
  const context = await browser.newContext();
  const main = await openPage(started, context, "main");
  const saved = await invokeFromPage(main, "sync_config_save", {
    config: {
      provider: "webdav", enabled: true, serverUrl: dav.url, account: DAV_USER, remoteDir: "笔记",
      deviceName: name, syncImages: true, autoIntervalMinutes: 0, kdfIterations: 2,
    },
    password: DAV_PASSWORD,
    passphrase: "passphrase-e2e",
  });
  expect(saved.status).toBe(200);
  return { host: started, context, main };
}

async function syncNow(page: Page) {
  for (;;) {
    const report = await invokeFromPage(page, "sync_now");
    // The main window starts a run of its own once, 2.5 s after it opened: this one follows it.
    if ((report.body as { code?: string } | null)?.code === "syncAlreadyRunning") {
      await page.waitForTimeout(200);
      continue;
    }
    expect(report.status, JSON.stringify(report.body)).toBe(200);
    return;
  }
}

// A note tile that had the note open before a sync brought another device's change, and
// whose editing is left without typing, writes nothing over the synced note.
for (const change of ["edits", "moves"] as const) {
  test(`a note tile left without typing after a sync brought what another device ${change} keeps the synced note`, async ({ browser }) => {
    const { desk, laptop } = await twoDevices(browser);
    for (const { main } of [desk, laptop]) for (const name of ["工作", "生活"]) await invokeFromPage(main, "categories_create", { name });
    const created = await invokeFromPage(desk.main, "notes_create", { request: { title: "会议", content: "<p>第一版</p>", category: "工作" } });
    const id = (created.body as { id: string }).id;
    await syncNow(desk.main);
    await syncNow(laptop.main);

    expect((await invokeFromPage(desk.main, "toggle_tile_window", { noteId: id })).body).toBe(true);
    const tile = await openPage(desk.host, desk.context, `tile-${id}`);
    await expect(tile.locator("[data-tile-card-content]")).toContainText("第一版");
    if (change === "edits") {
      await invokeFromPage(laptop.main, "notes_update", { id, request: { title: "会议", content: "<p>笔记本改的</p>", category: "工作" } });
    } else {
      await invokeFromPage(laptop.main, "notes_move_category", { id, category: "生活" });
    }
    await syncNow(laptop.main);
    await syncNow(desk.main);

    await tile.locator("[data-tile-card-content]").dblclick();
    await expect(tile.locator('[data-tile-editing="true"]')).toBeVisible();
    await tile.keyboard.press("Escape");
    const synced = change === "edits" ? ["会议", "工作", "<p>笔记本改的</p>"] : ["会议", "生活", "<p>第一版</p>"];
    await expect(tile.locator("[data-tile-card-content]")).toContainText(synced[2].replace(/<\/?p>/g, ""));
    const notes = () =>
      storedNotes(desk.host.dataDir)
        .filter((n) => n.title.startsWith("会议"))
        .map((n) => [n.title, n.category, readFileSync(noteFile(desk.host.dataDir, n), "utf8")]);
    // Nothing was written over it: no second version, and it stays where the sync put it.
    await tile.waitForTimeout(1000);
    expect(notes()).toEqual([synced]);
  });
}

test("note tiles follow a sync run's end: a tile shows the text another device wrote, and the tile of a note it deleted goes", async ({ browser }) => {
  const { desk, laptop } = await twoDevices(browser);
  const make = async (title: string) =>
    ((await invokeFromPage(desk.main, "notes_create", { request: { title, content: "<p>第一版</p>", category: "" } })).body as { id: string }).id;
  const edited = await make("会议");
  const deleted = await make("草稿");
  await syncNow(desk.main);
  await syncNow(laptop.main);

  const tiles: Page[] = [];
  for (const id of [edited, deleted]) {
    expect((await invokeFromPage(desk.main, "toggle_tile_window", { noteId: id })).body).toBe(true);
    const tile = await openPage(desk.host, desk.context, `tile-${id}`);
    await expect(tile.locator("[data-tile-card-content]")).toContainText("第一版");
    tiles.push(tile);
  }
  await invokeFromPage(laptop.main, "notes_update", { id: edited, request: { title: "会议", content: "<p>笔记本改的</p>", category: "" } });
  expect((await invokeFromPage(laptop.main, "notes_delete", { id: deleted })).status).toBe(200);
  await syncNow(laptop.main);
  await syncNow(desk.main);

  await expect(tiles[0].locator("[data-tile-card-content]")).toContainText("笔记本改的");
  await expect.poll(async () => (await invokeFromPage(desk.main, "list_open_note_tiles", {})).body).toEqual([edited]);
  expect(storedNotes(desk.host.dataDir).filter((n) => n.title === "草稿")).toEqual([]);
});
