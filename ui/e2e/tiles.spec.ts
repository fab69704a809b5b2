// The main window's tile buttons against the real host: each opens its tile
// window and, pressed again, closes it.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { storedNotes } from "./fixtures/dataFolder";
import { expect, startHost, test } from "./fixtures/host";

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
