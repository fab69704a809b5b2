// The main window's start against the real host: its first render already holds the
// note list and the categories (folded), and the first note opens as before.
import { expect, invokeFromPage, test } from "./fixtures/host";

interface FirstRender {
  rows: string[];
  blocks: string[];
  rowsInBlocks: number;
}

declare global {
  interface Window {
    __firstRender?: FirstRender;
  }
}

test("the main window's first render shows the list with its categories folded", async ({ openWindow }) => {
  const page = await openWindow("main");
  expect((await invokeFromPage(page, "categories_create", { name: "工作" })).status).toBe(200);
  for (const [title, category] of [
    ["分类里的", "工作"],
    ["外面的", ""],
  ]) {
    const made = await invokeFromPage(page, "notes_create", { request: { title, content: `<p>${title}</p>`, category } });
    expect(made.status).toBe(200);
  }
  // What the page's first render put into the document, in the commit that replaced the start frame.
  await page.addInitScript(() => {
    new MutationObserver((_, seen) => {
      const root = document.getElementById("root");
      if (!root || root.childElementCount === 0 || document.getElementById("zv-first-frame")) return;
      seen.disconnect();
      const rows = [...document.querySelectorAll("[data-note-id] [data-note-title]")].map((n) => n.textContent ?? "");
      const blocks = [...document.querySelectorAll("[data-category-block]")].map((b) => b.getAttribute("data-category-block") ?? "");
      window.__firstRender = { rows, blocks, rowsInBlocks: document.querySelectorAll("[data-category-block] [data-note-id]").length };
    }).observe(document, { subtree: true, childList: true });
  });
  await page.reload();
  await expect.poll(() => page.evaluate(() => window.__firstRender ?? null), { timeout: 30_000 }).not.toBeNull();
  const first = (await page.evaluate(() => window.__firstRender))!;
  expect(first.rows).toContain("外面的");
  expect(first.blocks).toEqual(["工作"]);
  expect(first.rowsInBlocks).toBe(0);
  // The start goes on as before: the first note of the list opens, and the folded category stays folded.
  await expect(page.locator("[data-note-title-input]")).not.toHaveValue("");
  await page.waitForTimeout(500);
  await expect(page.locator('[data-category-block="工作"] [data-note-id]')).toHaveCount(0);
  await page.locator('[data-category-head="工作"]').click();
  await expect(page.locator('[data-category-block="工作"] [data-note-id]', { hasText: "分类里的" })).toBeVisible();
});
