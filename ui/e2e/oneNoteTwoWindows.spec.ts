// One note open in the main window and in a notepad or its note tile at once: each
// window's save keeps what the other one saved meanwhile, as a note of its own that a
// notice names, so no window's text is written over unseen.
import { existsSync, readFileSync } from "node:fs";
import type { Page } from "@playwright/test";
import { noteFile, storedNotes } from "./fixtures/dataFolder";
import { expect, invokeFromPage, test } from "./fixtures/host";

const TITLE = "共用";

/** Opens the second window of the note, its editor focused at the end of the text. */
const seconds: [string, (main: Page, id: string, open: (label: string) => Promise<Page>) => Promise<{ page: Page; save: () => Promise<void> }>][] = [
  [
    "notepad",
    async (main, id, open) => {
      const page = await open((await invokeFromPage(main, "open_notepad_window", { noteId: id })).body as string);
      await page.locator("[data-pad-editor-body] [data-rich-surface]").click();
      return { page, save: () => page.locator("[data-pad-save]").click() };
    },
  ],
  [
    "note tile",
    async (main, id, open) => {
      await invokeFromPage(main, "toggle_tile_window", { noteId: id });
      const page = await open(`tile-${id}`);
      await page.locator("[data-tile-card-content]").dblclick();
      await page.locator('[data-tile-editing="true"] [data-rich-surface]').click();
      return { page, save: () => page.keyboard.press("Escape") };
    },
  ],
];

for (const [kind, openSecond] of seconds) {
  test(`a ${kind}'s save after the main window saved the same note keeps the main window's text as another version`, async ({
    host,
    openWindow,
  }) => {
    const main = await openWindow("main");
    const created = await invokeFromPage(main, "notes_create", { request: { title: TITLE, content: "<p>起点</p>", category: "" } });
    const id = (created.body as { id: string }).id;
    const mainSurface = main.locator('[data-rich-surface="true"]');
    await main.locator("[data-note-id]", { hasText: TITLE }).click();
    await expect(mainSurface).toContainText("起点");

    const second = await openSecond(main, id, openWindow);
    await second.page.keyboard.press("End");
    await second.page.keyboard.type("，副窗口的字");

    await mainSurface.click();
    await main.keyboard.press("End");
    await main.keyboard.type("，主窗口的字");
    await main.keyboard.press("Control+s");
    await expect.poll(() => readFileSync(noteFile(host.dataDir, storedNotes(host.dataDir).find((n) => n.id === id)!), "utf8")).toContain("主窗口的字");

    await second.page.bringToFront();
    await second.save();
    const texts = () =>
      storedNotes(host.dataDir)
        .filter((n) => existsSync(noteFile(host.dataDir, n)))
        .map((n) => [n.title, readFileSync(noteFile(host.dataDir, n), "utf8")] as const);
    await expect.poll(() => texts().find(([title]) => title === TITLE)?.[1], { timeout: 10_000 }).toContain("副窗口的字");
    expect(texts()).toContainEqual([`${TITLE}（另一版本）`, expect.stringContaining("主窗口的字")]);
    await expect(second.page.locator('[role="alert"]', { hasText: `「${TITLE}（另一版本）」` })).toBeVisible();
    await expect(main.locator("[data-note-id]", { hasText: `${TITLE}（另一版本）` })).toBeVisible();
  });
}
