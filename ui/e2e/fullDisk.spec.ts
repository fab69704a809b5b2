// The interface against the real host on a disk that fills up: the host's file
// size limit stands in for a full disk (a write past it fails as one on a full
// disk does), and lifting it is space coming back, without a restart.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { pasteFile } from "./fixtures/clipboard";
import { ONE_PIXEL_PNG_BASE64, storedNotes, storedText } from "./fixtures/dataFolder";
import { expect, openPage, startHost, test, type Host } from "./fixtures/host";

const surface = (page: Page) => page.locator('[data-rich-surface="true"]');

let host: Host;
test.beforeEach(async () => {
  host = await startHost({ diskCanFill: true });
});
test.afterEach(async () => {
  await host.stop();
});

test("a note saved onto a full disk keeps its stored text whole and the typed text in the editor, and saves once space is back", async ({ context }) => {
  const page = await openPage(host, context, "main");
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  await page.locator("[data-note-title-input]").fill("满盘");
  await surface(page).click();
  await page.keyboard.type("第一段");
  const stored = () => storedText(host.dataDir, (n) => n.title === "满盘");
  await expect.poll(stored, { timeout: 15_000 }).toContain("第一段");
  const before = stored();

  host.fillDisk(64 * 1024);
  // A long paste that the disk has no room for.
  const pasted = "一段很长的文字。".repeat(20_000);
  await page.keyboard.insertText(pasted);
  await expect(page.locator("[data-save-error]")).toHaveText("保存失败", { timeout: 15_000 });
  await expect(page.locator('[data-toast-type="error"]').first()).toBeVisible();
  expect(stored()).toBe(before);
  const notes = storedNotes(host.dataDir).length;
  expect(readdirSync(path.join(host.dataDir, "notes")).filter((name) => name.endsWith(".tmp"))).toEqual([]);
  await expect(surface(page)).toContainText("第一段" + pasted.slice(0, 40));

  // Space comes back: the next save stores everything that was typed.
  host.fillDisk(null);
  await page.keyboard.type("完");
  await expect.poll(() => stored().includes(pasted + "完"), { timeout: 15_000 }).toBe(true);
  await expect(page.locator("[data-save-error]")).toHaveCount(0);
  expect(JSON.parse(readFileSync(path.join(host.dataDir, "metadata.json"), "utf8")).notes).toHaveLength(notes);
});

test("a 5 MB picture pasted onto a full disk is refused with the error and nothing in the note, and goes in once space is back", async ({ context }) => {
  const page = await openPage(host, context, "main");
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  await page.locator("[data-note-title-input]").fill("截图");
  await surface(page).click();
  await page.keyboard.type("前");
  const stored = () => storedText(host.dataDir, (n) => n.title === "截图");
  await expect.poll(stored, { timeout: 15_000 }).toContain("前");
  // A PNG with 5 MB after its end, as a screenshot's size.
  const big = Buffer.concat([Buffer.from(ONE_PIXEL_PNG_BASE64, "base64"), Buffer.alloc(5 * 1024 * 1024, 7)]).toString("base64");
  const pictures = () => {
    try {
      return readdirSync(path.join(host.dataDir, "images"), { recursive: true, withFileTypes: true }).filter((e) => e.isFile()).length;
    } catch {
      return 0;
    }
  };

  host.fillDisk(1024 * 1024);
  await pasteFile(surface(page), big);
  await expect(page.locator('[data-toast-type="error"]').first()).toBeVisible({ timeout: 15_000 });
  await expect(surface(page).locator("img")).toHaveCount(0);
  expect(pictures()).toBe(0);
  expect(stored()).toContain("前");

  host.fillDisk(null);
  await pasteFile(surface(page), big);
  await expect(surface(page).locator("img")).toHaveCount(1, { timeout: 15_000 });
  await expect.poll(() => /<img [^>]*src="images\//.test(stored()), { timeout: 15_000 }).toBe(true);
  expect(pictures()).toBe(1);
});
