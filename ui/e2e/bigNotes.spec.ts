// Big notes in the main window against the real host: a note of hundreds of kilobytes
// reports its typing to the window only once typing pauses, so whatever leaves the
// note right after a keystroke must still store every character.
import type { Page } from "@playwright/test";
import { storedText } from "./fixtures/dataFolder";
import { expect, invokeFromPage, test } from "./fixtures/host";

const surface = (page: Page) => page.locator('[data-rich-surface="true"]');
const row = (page: Page, title: string) => page.locator("[data-note-id]", { hasText: title });

const stored = (dataDir: string, id: string) => storedText(dataDir, (n) => n.id === id);

// About 330 KB of markup: above the size from which typing is reported after a pause.
const BIG = Array.from({ length: 6_000 }, (_, i) => `<p>line ${i} of a big note, long enough to count</p>`).join("");

const LEAVING: Array<[string, (page: Page) => Promise<void>]> = [
  ["another note opened from the list", (page) => row(page, "小的").click()],
  ["Ctrl+S", (page) => page.keyboard.press("Control+S")],
  ["the window's close button", (page) => page.getByTitle("关闭", { exact: true }).click()],
];

for (const [name, leave] of LEAVING) {
  test(`typing at the end of a big note, then at once ${name}, stores every character`, async ({ host, openWindow }) => {
    test.setTimeout(120_000);
    const page = await openWindow("main");
    const big = await invokeFromPage(page, "notes_create", { request: { title: "大的", content: BIG, category: "" } });
    expect(big.status).toBe(200);
    const small = await invokeFromPage(page, "notes_create", { request: { title: "小的", content: "<p>small</p>", category: "" } });
    expect(small.status).toBe(200);
    const id = (big.body as { id: string }).id;
    await row(page, "大的").click();
    await expect(page.locator("[data-note-title-input]")).toHaveValue("大的");
    await expect(surface(page)).toContainText("line 5999 of a big note");
    await surface(page).click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("ABCDEFG");
    await leave(page);
    await expect.poll(() => stored(host.dataDir, id), { timeout: 60_000 }).toContain("line 5999 of a big note, long enough to countABCDEFG");
  });
}

test("typing at the end of a big Markdown note, then at once another note opened from the list, stores every character", async ({ host, openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  const content = Array.from({ length: 7_000 }, (_, i) => `line ${i} of a big note, long enough to count`).join("\n");
  const big = await invokeFromPage(page, "notes_create", { request: { title: "大的", content, category: "", format: "markdown" } });
  expect(big.status).toBe(200);
  expect((await invokeFromPage(page, "notes_create", { request: { title: "小的", content: "small", category: "" } })).status).toBe(200);
  await row(page, "大的").click();
  const source = page.locator("[data-editor-area] textarea[data-md-source]");
  await expect(source).toHaveValue(/line 6999 of a big note/);
  await source.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("ABCDEFG");
  await row(page, "小的").click();
  const id = (big.body as { id: string }).id;
  await expect.poll(() => stored(host.dataDir, id), { timeout: 60_000 }).toContain("line 6999 of a big note, long enough to countABCDEFG");
});
