// One note open in the main window and in a notepad or its note tile at once: each
// window's save keeps what the other one saved meanwhile, as a note of its own that a
// notice names, so no window's text is written over unseen.
import { existsSync, readFileSync } from "node:fs";
import type { Page } from "@playwright/test";
import { noteFile, storedNotes } from "./fixtures/dataFolder";
import { expect, invokeFromPage, test, saveSettings } from "./fixtures/host";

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
  test(`the main window and a ${kind} saving the same note one after the other keep both texts, the earlier as another version`, async ({
    host,
    openWindow,
  }) => {
    const main = await openWindow("main");
    // The second window holds its edits until it is told to save.
    await saveSettings(main, { noteSurfaceAutoSave: false });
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
    await second.page.bringToFront();
    await second.save();

    // Whichever window wrote last (a tile also saves when it loses the focus), both texts
    // are stored: one in the note, the other in the version kept beside it, which the
    // window that wrote last names in a notice.
    const texts = () =>
      storedNotes(host.dataDir)
        .filter((n) => n.title.startsWith(TITLE) && existsSync(noteFile(host.dataDir, n)))
        .map((n) => `${n.title}: ${readFileSync(noteFile(host.dataDir, n), "utf8")}`)
        .sort();
    const kept = () => {
      const all = texts();
      return { titles: all.map((t) => t.split(":")[0]), main: all.filter((t) => t.includes("主窗口的字")).length, second: all.filter((t) => t.includes("副窗口的字")).length };
    };
    await expect.poll(kept, { timeout: 15_000 }).toEqual({ titles: [TITLE, `${TITLE}（另一版本）`], main: 1, second: 1 });
    const notice = (page: Page) => page.locator('[role="alert"]', { hasText: `「${TITLE}（另一版本）」` });
    await expect.poll(async () => (await notice(main).count()) + (await notice(second.page).count())).toBe(1);
    await expect(main.locator("[data-note-id]", { hasText: `${TITLE}（另一版本）` })).toBeVisible();
  });
}

/**
 * The note open in the main window and in its tile, which holds "，瓷砖的字" typed at the
 * end and not saved yet (the tile saves only when told).
 */
async function noteWithTileEdit(openWindow: (label: string) => Promise<Page>, content: string) {
  const main = await openWindow("main");
  await saveSettings(main, { noteSurfaceAutoSave: false });
  const created = await invokeFromPage(main, "notes_create", { request: { title: TITLE, content, category: "" } });
  const id = (created.body as { id: string }).id;
  await main.locator("[data-note-id]", { hasText: TITLE }).click();
  await expect(main.locator('[data-rich-surface="true"]')).toContainText("起点");
  const tile = await seconds[1][1](main, id, openWindow);
  await tile.page.keyboard.press("End");
  await tile.page.keyboard.type("，瓷砖的字");
  return { main, tile };
}

test("a tile holding edits while the main window turns the note into Markdown saves them as rich text, the Markdown kept beside it", async ({
  host,
  openWindow,
}) => {
  const { main, tile } = await noteWithTileEdit(openWindow, "<h2>标题</h2><p>起点</p>");

  await main.bringToFront();
  await main.locator("[data-note-id]", { hasText: TITLE }).click({ button: "right" });
  await main.locator('[data-note-menu-action="convertFormat"]').click();
  await main.locator("[data-confirm-yes]").click();
  await expect(main.locator("[data-editor-area] textarea")).toHaveValue("## 标题\n\n起点");
  await tile.page.bringToFront();
  await tile.save();

  const stored = () =>
    storedNotes(host.dataDir)
      .filter((n) => n.title.startsWith(TITLE) && existsSync(noteFile(host.dataDir, n)))
      .map((n) => [n.title, n.format, readFileSync(noteFile(host.dataDir, n), "utf8")])
      .sort();
  await expect.poll(stored, { timeout: 15_000 }).toEqual([
    [TITLE, "html", expect.stringMatching(/^<h2>标题<\/h2>.*起点，瓷砖的字/)],
    [`${TITLE}（另一版本）`, "markdown", "## 标题\n\n起点"],
  ]);
  // The main window, holding no edits, follows the note back into rich text.
  await expect(main.locator('[data-rich-surface="true"]')).toContainText("起点，瓷砖的字");
});

test("a tile saving while the main window turns the note into Markdown loses neither text", async ({ host, openWindow }) => {
  const { main, tile } = await noteWithTileEdit(openWindow, "<p>起点</p>");

  // The conversion of a long note takes a while between reading the note and writing it
  // back: here its read answers late, and the tile saves meanwhile.
  let read!: () => void;
  const readDone = new Promise<void>((resolve) => (read = resolve));
  // Only that read: a later one (the main window following the tile's save) goes through
  // untouched, so none is still held when the test ends.
  await main.route(
    "**/__zv/invoke/notes_get",
    async (route) => {
      const response = await route.fetch();
      read();
      await new Promise((r) => setTimeout(r, 2000));
      await route.fulfill({ response });
    },
    { times: 1 },
  );
  await main.bringToFront();
  await main.locator("[data-note-id]", { hasText: TITLE }).click({ button: "right" });
  await main.locator('[data-note-menu-action="convertFormat"]').click();
  await main.locator("[data-confirm-yes]").click();
  await readDone;
  await tile.page.bringToFront();
  await tile.save();

  const texts = () =>
    storedNotes(host.dataDir)
      .filter((n) => n.title.startsWith(TITLE) && existsSync(noteFile(host.dataDir, n)))
      .map((n) => readFileSync(noteFile(host.dataDir, n), "utf8"));
  await expect(main.locator('[role="alert"]', { hasText: "已转成 Markdown" })).toBeVisible({ timeout: 15_000 });
  // The tile's text and the converted note, one of them as another version.
  await expect
    .poll(() => [texts().some((t) => t.includes("起点，瓷砖的字")), texts().includes("起点")], { timeout: 15_000 })
    .toEqual([true, true]);
});
