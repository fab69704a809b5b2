// The file commands reach only files the user handed over in this run: a page that
// names any other file is refused before it is read or written, while what the
// user does (import through the open dialog, export through the save dialog, a
// background picture, a note converted on opening) keeps working. Opening, saving
// and reloading a file named by a later start, the file named at start, drops, the
// avatar pick and pasted pictures have their page tests beside the views they use;
// the data-folder move through the folder dialog is the last test here.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { ONE_PIXEL_PNG_BASE64 } from "./fixtures/dataFolder";
import { answerOpenDialog, answerSaveDialog, expect, invokeFromPage, openPage, startHost, test } from "./fixtures/host";

const row = (page: Page, title: string) => page.locator("[data-note-id]", { hasText: title });
const PNG = Buffer.from(ONE_PIXEL_PNG_BASE64, "base64");

test("a file never handed over is refused for reading and writing, and works once picked in the import dialog", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const file = path.join(host.root, "私人.md");
  writeFileSync(file, "# 私人\n\n别人看不到");
  const picture = path.join(host.root, "私人.png");
  writeFileSync(picture, PNG);
  const refused = { status: 400, body: { code: "fileNotAllowed", message: `不允许访问该文件：${file}` } };

  expect(await invokeFromPage(page, "read_external_file", { path: file })).toEqual(refused);
  expect(await invokeFromPage(page, "get_file_modified_time", { path: file })).toEqual(refused);
  expect(await invokeFromPage(page, "save_external_file", { path: file, content: "覆盖" })).toEqual(refused);
  expect(await invokeFromPage(page, "notes_import_markdown", { path: file })).toEqual(refused);
  expect(await invokeFromPage(page, "read_file_as_data_url", { path: picture })).toEqual({
    status: 400,
    body: { code: "fileNotAllowed", message: `不允许访问该文件：${picture}` },
  });
  expect(readFileSync(file, "utf8")).toBe("# 私人\n\n别人看不到");

  await answerOpenDialog(page, [file]);
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="import"]').click();
  await expect(row(page, "私人")).toBeVisible();
  await expect(page.locator("[data-editor-area] textarea")).toHaveValue("# 私人\n\n别人看不到");
  // The pick hands over that file alone.
  expect((await invokeFromPage(page, "read_external_file", { path: file })).status).toBe(200);
  expect((await invokeFromPage(page, "read_file_as_data_url", { path: picture })).status).toBe(400);
});

test("a note exported through the save dialog is written where the user chose, and nowhere else", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const created = await invokeFromPage(page, "notes_create", {
    request: { title: "导出我", content: "# 导出我\n\n正文", category: "", format: "markdown" },
  });
  expect(created.status).toBe(200);
  const target = path.join(host.root, "导出", "导出我.md");
  mkdirSync(path.dirname(target));

  await answerSaveDialog(page, target);
  await row(page, "导出我").click({ button: "right" });
  await page.locator('[data-note-menu-action="export"]').click();
  await expect.poll(() => (existsSync(target) ? readFileSync(target, "utf8") : "")).toBe("# 导出我\n\n正文");

  const elsewhere = path.join(host.root, "导出", "别处.md");
  expect((await invokeFromPage(page, "save_external_file", { path: elsewhere, content: "x" })).status).toBe(400);
  expect(existsSync(elsewhere)).toBe(false);
});

test("a background picture in the data folder shows behind the main window", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const picture = path.join(host.dataDir, "backgrounds", "bg-test.png");
  mkdirSync(path.dirname(picture), { recursive: true });
  writeFileSync(picture, PNG);
  const config = await invokeFromPage(page, "config_get", {});
  expect(config.status).toBe(200);
  const saved = await invokeFromPage(page, "config_save", { config: { ...(config.body as object), backgroundImagePath: picture } });
  expect(saved.status).toBe(200);

  await page.reload();
  const img = page.locator("[data-background-layer] img");
  await expect(img).toHaveCount(1);
  await expect.poll(() => img.evaluate((el) => (el as HTMLImageElement).naturalWidth)).toBe(1);
});

test("a background picture that cannot be shown leaves no broken-picture mark behind the main window", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const folder = path.join(host.dataDir, "backgrounds");
  mkdirSync(folder, { recursive: true });
  const notAPicture = path.join(folder, "bg-text.png");
  writeFileSync(notAPicture, "not a picture");
  const picture = path.join(folder, "bg-test.png");
  writeFileSync(picture, PNG);
  const img = page.locator("[data-background-layer] img");
  for (const [shown, file] of [
    [false, notAPicture],
    [false, path.join(folder, "bg-deleted.png")],
    [true, picture],
  ] as const) {
    const config = await invokeFromPage(page, "config_get", {});
    const saved = await invokeFromPage(page, "config_save", { config: { ...(config.body as object), backgroundImagePath: file } });
    expect(saved.status).toBe(200);
    await page.reload();
    await expect(img).toHaveCount(1);
    await expect(img, file).toBeVisible({ visible: shown });
  }
});

test("an older plain-text note is converted on opening and its earlier text kept in the backup folder", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const created = await invokeFromPage(page, "notes_create", {
    request: { title: "旧笔记", content: "第一行\n第二行", category: "", format: "html" },
  });
  expect(created.status).toBe(200);
  const id = (created.body as { id: string }).id;

  await row(page, "旧笔记").click();
  await expect(page.locator('[data-rich-surface="true"]')).toContainText("第二行");
  const backup = path.join(host.dataDir, "notes-backup", `${id}.md`);
  await expect.poll(() => (existsSync(backup) ? readFileSync(backup, "utf8") : "")).toBe("第一行\n第二行");
});

test("the data folder picked in the settings receives the notes; a folder never picked is refused", async ({ context }) => {
  // The data directory from the settings, not from the environment, so that it can move.
  const host = await startHost({ env: { ZINDLE_VELLIX_DATA_DIR: "" } });
  try {
    const page = await openPage(host, context, "main");
    const never = path.join(host.root, "从未选过");
    expect(await invokeFromPage(page, "config_migrate_data_dir", { newDataDir: never })).toEqual({
      status: 400,
      body: { code: "fileNotAllowed", message: `不允许访问该文件：${never}` },
    });
    expect(existsSync(never)).toBe(false);

    const picked = path.join(host.root, "新的数据");
    mkdirSync(picked);
    await page.getByTitle("账号", { exact: true }).click();
    await page.locator("[data-account-settings]").click();
    await answerOpenDialog(page, [picked]);
    await page.locator("[data-settings-pick-data-dir]").click();
    await page.locator("[data-confirm-yes]").click();
    await expect(page.locator("[data-settings-data-dir]")).toHaveText(path.join(picked, "zindle"));
    await expect.poll(() => existsSync(path.join(picked, "zindle", "metadata.json"))).toBe(true);
  } finally {
    await host.stop();
  }
});
