// Pictures that cannot be taken as they are: the note says why, in the interface's
// words, and takes nothing, instead of waiting for ever.
import type { Page } from "@playwright/test";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures/host";

/** A HEIC file's first bytes ("ftyp" and the "heic" brand) and nothing a decoder can read. */
const HEIC_HEAD = [0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70, 0x68, 0x65, 0x69, 0x63, 0, 0, 0, 0];

async function pasteHeic(page: Page, target: string) {
  await page.locator(target).evaluate((el, head) => {
    const bytes = new Uint8Array(4096);
    bytes.set(head);
    const data = new DataTransfer();
    data.items.add(new File([bytes], "IMG_0001.HEIC", { type: "image/heic" }));
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, HEIC_HEAD);
}

// The converter runs in a worker that the page's script policy may keep from
// starting; a worker that fails never answers, and the paste waited for it silently.
for (const [kind, target] of [
  ["html", '[data-rich-surface="true"]'],
  ["markdown", "[data-editor-area] textarea"],
] as const) {
  test(`a HEIC picture pasted into a ${kind} note that cannot be converted is refused in words`, async ({ host, openWindow }) => {
    const page = await openWindow("main");
    await page.locator("[data-new-note]").click();
    await page.locator(`[data-new-note-kind="${kind}"]`).click();
    await page.locator("[data-note-title-input]").fill("照片");
    await page.locator(target).click();
    await page.keyboard.type("看");
    await pasteHeic(page, target);

    await expect(page.locator('[data-toast-type="error"]')).toContainText("这张 HEIC 图片无法转换，请先转成 JPG 或 PNG 再试", {
      timeout: 20_000,
    });
    await expect(page.locator('[data-rich-surface="true"] img')).toHaveCount(0);
    if (kind === "markdown") await expect(page.locator(target)).toHaveValue("看");
    const images = path.join(host.dataDir, "images");
    const stored = existsSync(images) ? readdirSync(images).flatMap((d) => readdirSync(path.join(images, d))) : [];
    expect(stored).toEqual([]);
  });
}
