// The desktop surfaces against the real host: what the user picks in a tile's
// window ends up in the data directory's tile files.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { expect, test } from "./fixtures/host";

function storedLayers(dataDir: string): Record<string, string> | undefined {
  const file = path.join(dataDir, "tile-layers.json");
  if (!existsSync(file)) return undefined;
  return (JSON.parse(readFileSync(file, "utf8")) as { layers: Record<string, string> }).layers;
}

async function chooseLayer(page: Page, option: string) {
  await page.locator("[data-tile-layer-toggle]").click();
  await page.locator(`[data-tile-layer-menu] [data-tile-layer-option="${option}"]`).click();
  await expect(page.locator("[data-tile-layer-menu]")).toHaveCount(0);
}

test("the layer chosen in the todo tile and in the calendar window is stored under their keys and shown again", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  await main.locator("[data-todo-panel] [data-todo-pin-tile]").click();
  const todo = await openWindow("tile-todo");
  await chooseLayer(todo, "top");
  await expect.poll(() => storedLayers(host.dataDir)?.todo).toBe("top");

  await main.locator("[data-calendar-button]").click();
  const calendar = await openWindow("tile-calendar");
  await chooseLayer(calendar, "bottom");
  await expect.poll(() => storedLayers(host.dataDir)).toEqual({ todo: "top", "calendar-window": "bottom" });

  // A new page of the tile reads the stored layer back.
  await todo.reload();
  await expect(todo.locator("[data-tile-layer-toggle]")).toHaveAttribute("data-tile-layer-state", "top");
});
