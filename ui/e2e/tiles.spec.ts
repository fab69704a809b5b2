// The main window's tile buttons against the real host: each opens its tile
// window and, pressed again, closes it.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { storedNotes, storedText } from "./fixtures/dataFolder";
import { expect, invokeFromPage, openPage, startHost, test } from "./fixtures/host";

const noteIds = (dataDir: string) => storedNotes(dataDir).map((n) => n.id);

test("the tile button opens the open note's tile and closes it again", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await page.locator("[data-note-id]").first().click();
  await expect.poll(() => noteIds(host.dataDir).length).toBe(1);
  const id = noteIds(host.dataDir)[0];

  const button = page.locator("[data-tile-button]");
  await expect(button).toBeEnabled();
  await button.click();
  const url = await host.waitForWindow(`tile-${id}`);
  expect(url).toContain("/__zv/window/");
  await expect(button).toHaveAttribute("title", "取消钉屏");

  await button.click();
  await expect(button).toHaveAttribute("title", "钉到屏幕");
  // The closed tile's record goes once its window is gone.
  await expect
    .poll(() => {
      const file = path.join(host.dataDir, "tile-windows.json");
      if (!existsSync(file)) return undefined;
      return Object.keys((JSON.parse(readFileSync(file, "utf8")) as { windows: Record<string, unknown> }).windows);
    })
    .toEqual([]);
});

test("a tile restored at start shows in the editor's tile button, which closes it", async ({ browser }) => {
  // A data directory with one note whose tile was open when the application last ended.
  const dataDir = mkdtempSync(path.join(tmpdir(), "zv-tiles-"));
  const id = "00000001-0000-4000-8000-000000000000";
  const at = new Date(Date.UTC(2026, 0, 1)).toISOString();
  mkdirSync(path.join(dataDir, "notes"));
  writeFileSync(path.join(dataDir, "notes", `${id}.md`), "# Pinned\n");
  const note = { id, title: "Pinned", fileName: `${id}.md`, category: "", createdAt: at, updatedAt: at, wordCount: 1, preview: "Pinned", manualOrder: 0, pinned: false, parentId: null, format: "markdown" };
  writeFileSync(path.join(dataDir, "metadata.json"), JSON.stringify({ notes: [note] }, null, 2));
  const expanded = { x: 200, y: 200, width: 300, height: 300 };
  writeFileSync(
    path.join(dataDir, "tile-windows.json"),
    JSON.stringify({ windows: { [`tile-${id}`]: { isOpen: true, expanded, noteId: id } } }, null, 2),
  );
  const host = await startHost({ dataDir });
  try {
    const page = await browser.newPage();
    await page.goto(await host.waitForWindow("main"));
    await host.waitForWindow(`tile-${id}`);
    await page.locator(`[data-note-id="${id}"]`).click();
    const button = page.locator("[data-tile-button]");
    await expect(button).toHaveAttribute("title", "取消钉屏");
    await button.click();
    await expect(button).toHaveAttribute("title", "钉到屏幕");
    await expect
      .poll(() => Object.keys((JSON.parse(readFileSync(path.join(dataDir, "tile-windows.json"), "utf8")) as { windows: Record<string, unknown> }).windows))
      .toEqual([]);
  } finally {
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test("the todo panel pins the todo tile and the title bar toggles the calendar", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await page.locator("[data-todo-panel] [data-todo-pin-tile]").click();
  await host.waitForWindow("tile-todo");
  await page.locator("[data-calendar-button]").click();
  await host.waitForWindow("tile-calendar");
  // Pressed again, the calendar closes and keeps its record, marked closed.
  await page.locator("[data-calendar-button]").click();
  await expect
    .poll(() => {
      const file = path.join(host.dataDir, "tile-windows.json");
      if (!existsSync(file)) return undefined;
      const windows = (JSON.parse(readFileSync(file, "utf8")) as { windows: Record<string, { isOpen: boolean }> })
        .windows;
      return windows["tile-calendar"]?.isOpen;
    })
    .toBe(false);
});

test("a tile whose text is stored as a new note after its own was deleted elsewhere becomes that note's tile, and comes back as it at the next start", async ({ browser }) => {
  const dataDir = mkdtempSync(path.join(tmpdir(), "zv-tiles-"));
  let host = await startHost({ dataDir });
  try {
    const context = await browser.newContext();
    const main = await openPage(host, context, "main");
    const gone = ((await invokeFromPage(main, "notes_create", { request: { title: "会议", content: "<p>第一</p>", category: "" } })).body as { id: string }).id;
    expect((await invokeFromPage(main, "toggle_tile_window", { noteId: gone, bounds: null })).body).toBe(true);
    const tile = await openPage(host, context, `tile-${gone}`);
    const typeInTile = async (text: string) => {
      await tile.locator('[data-surface-mode="tile"]').first().dblclick();
      await tile.locator("[data-rich-surface]").click();
      await tile.keyboard.press("Control+End");
      await tile.keyboard.type(text);
    };
    await typeInTile("第二");
    const recorded = () => (JSON.parse(readFileSync(path.join(dataDir, "tile-windows.json"), "utf8")) as { windows: Record<string, { expanded: unknown }> }).windows;
    await invokeFromPage(main, "snapshot_tile_windows", {});
    const place = recorded()[`tile-${gone}`].expanded;
    // The note leaves the index where this window does not hear of it (as a sync deletes it).
    const index = path.join(dataDir, "metadata.json");
    const stored = JSON.parse(readFileSync(index, "utf8")) as { notes: { id: string }[] };
    writeFileSync(index, JSON.stringify({ ...stored, notes: stored.notes.filter((n) => n.id !== gone) }, null, 2));
    await tile.keyboard.press("Escape");

    await expect.poll(() => storedNotes(dataDir).filter((n) => n.title === "会议").length).toBe(1);
    const made = storedNotes(dataDir).find((n) => n.title === "会议")!.id;
    expect(made).not.toBe(gone);
    const moved = await openPage(host, context, `tile-${made}`);
    await expect.poll(async () => (await invokeFromPage(main, "list_open_note_tiles", {})).body).toEqual([made]);
    await main.locator(`[data-note-id="${made}"]`).click();
    await expect(main.locator("[data-tile-button]")).toHaveAttribute("title", "取消钉屏");

    // Its next save goes into that note; no further one is made.
    await moved.locator('[data-surface-mode="tile"]').first().dblclick();
    await moved.locator("[data-rich-surface]").click();
    await moved.keyboard.press("Control+End");
    await moved.keyboard.type("第三");
    await moved.keyboard.press("Escape");
    await expect.poll(() => storedText(dataDir, (n) => n.id === made)).toBe("<p>第一第二第三</p>");
    expect(storedNotes(dataDir).filter((n) => n.title === "会议").map((n) => n.id)).toEqual([made]);

    await invokeFromPage(main, "snapshot_tile_windows", {});
    host.kill("SIGKILL");
    await host.waitForExit(5_000);
    host = await startHost({ dataDir });
    await openPage(host, context, "main");
    await host.waitForWindow(`tile-${made}`);
    // In the place the tile stood, not stepped below it.
    expect(Object.keys(recorded())).toEqual([`tile-${made}`]);
    expect(recorded()[`tile-${made}`].expanded).toEqual(place);
  } finally {
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test("a note deleted in the main window while its tile holds typed text goes to the trash with that text, and its tile closes", async ({ browser }) => {
  const dataDir = mkdtempSync(path.join(tmpdir(), "zv-tiles-"));
  const host = await startHost({ dataDir });
  try {
    const context = await browser.newContext();
    const main = await openPage(host, context, "main");
    const id = ((await invokeFromPage(main, "notes_create", { request: { title: "待删", content: "<p>原有</p>", category: "" } })).body as { id: string }).id;
    expect((await invokeFromPage(main, "toggle_tile_window", { noteId: id, bounds: null })).body).toBe(true);
    const tile = await openPage(host, context, `tile-${id}`);
    await tile.locator('[data-surface-mode="tile"]').first().dblclick();
    await tile.locator("[data-rich-surface]").click();
    await tile.keyboard.press("Control+End");
    await tile.keyboard.type("刚打的字");
    await expect(tile.locator("[data-rich-surface]")).toContainText("刚打的字");

    expect((await invokeFromPage(main, "notes_delete", { id })).status).toBe(200);
    await expect.poll(async () => (await invokeFromPage(main, "list_open_note_tiles", {})).body).toEqual([]);
    // Nothing else was made of the text: the note is gone from the list, and back from the trash it holds it.
    expect(storedNotes(dataDir).filter((n) => n.title === "待删")).toEqual([]);
    expect((await invokeFromPage(main, "notes_trash_restore", { id })).status).toBe(200);
    expect(storedText(dataDir, (n) => n.id === id)).toBe("<p>原有刚打的字</p>");
  } finally {
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});
