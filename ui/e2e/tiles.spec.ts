// The main window's tile buttons against the real host: each opens its tile
// window and, pressed again, closes it.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures/host";

function noteIds(dataDir: string): string[] {
  const file = path.join(dataDir, "metadata.json");
  if (!existsSync(file)) return [];
  return (JSON.parse(readFileSync(file, "utf8")) as { notes: { id: string }[] }).notes.map((n) => n.id);
}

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
