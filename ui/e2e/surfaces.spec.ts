// The desktop surfaces against the real host: what the user picks in a tile's
// window ends up in the data directory's tile files.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { expect, invokeFromPage, test } from "./fixtures/host";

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

interface StoredNote {
  id: string;
  title: string;
  fileName: string;
  format?: string;
}

function storedNotes(dataDir: string): StoredNote[] {
  const file = path.join(dataDir, "metadata.json");
  if (!existsSync(file)) return [];
  return (JSON.parse(readFileSync(file, "utf8")) as { notes: StoredNote[] }).notes;
}

function noteFile(dataDir: string, title: string): string | undefined {
  const note = storedNotes(dataDir).find((n) => n.title === title);
  if (!note) return undefined;
  const file = path.join(dataDir, "notes", note.fileName);
  return existsSync(file) ? readFileSync(file, "utf8") : undefined;
}

test("a note pinned as a tile shows its title and text on the tile window's card", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", {
    request: { title: "购物清单", content: "<p>牛奶和<strong>面包</strong></p>", category: "" },
  });
  const id = (created.body as { id: string }).id;
  expect(id).toBeTruthy();
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  const card = tile.locator(`[data-surface-mode="tile"][data-note-id="${id}"]`);
  await expect(card.locator("[data-tile-card-title]")).toHaveText("购物清单");
  await expect(card.locator("[data-tile-card-content]")).toHaveText("牛奶和面包");
  await expect(card.locator("[data-tile-card-content] strong")).toHaveText("面包");

  // Edited in place, the tile saves the note when the edit ends.
  await card.locator("[data-tile-card-content]").dblclick();
  const editing = tile.locator('[data-tile-editing="true"]');
  await editing.locator("[data-rich-surface]").click();
  await tile.keyboard.press("End");
  await tile.keyboard.type("，还有鸡蛋");
  await tile.keyboard.press("Escape");
  await expect(tile.locator("[data-tile-card-content]")).toContainText("还有鸡蛋");
  await expect.poll(() => noteFile(host.dataDir, "购物清单")).toContain("还有鸡蛋");
});

test("a Markdown note typed in a notepad stays Markdown in its file", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", {
    request: { title: "周计划", content: "# 周一\n", category: "", format: "markdown" },
  });
  const id = (created.body as { id: string }).id;
  const opened = await invokeFromPage(main, "open_notepad_window", { noteId: id });
  const pad = await openWindow(opened.body as string);
  const source = pad.locator('[data-surface-mode="pad"] [data-pad-editor-body] textarea');
  await expect(source).toHaveValue("# 周一\n");
  await source.click();
  await pad.keyboard.press("Control+End");
  await pad.keyboard.type("- **跑步**");
  await pad.locator("[data-pad-save]").click();
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", "saved");
  await expect.poll(() => noteFile(host.dataDir, "周计划")).toContain("# 周一\n- **跑步**");
  expect(noteFile(host.dataDir, "周计划")).not.toMatch(/<p>|<strong>/);
  expect(storedNotes(host.dataDir).find((n) => n.id === id)?.format).toBe("markdown");
});

test("closing a notepad with unsaved text saves it, and the window goes back to the pool", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const opened = await invokeFromPage(main, "open_notepad_window", {});
  const label = opened.body as string;
  const pad = await openWindow(label);
  await pad.locator("[data-surface-title]").fill("临时想法");
  await pad.locator("[data-rich-surface]").click();
  await pad.keyboard.type("别忘了带伞");
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", "dirty");
  await pad.locator("[data-pad-close]").click();
  await expect.poll(() => noteFile(host.dataDir, "临时想法")).toContain("别忘了带伞");
  // The emptied pad waits for its next use; asking for an empty notepad reuses it.
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", "empty");
  expect((await invokeFromPage(main, "open_notepad_window", {})).body).toBe(label);
});

test("a note tile folds into a capsule that the host records, and a click on the capsule unfolds it", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", { request: { title: "备忘", content: "<p>x</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  const capsules = () => {
    const file = path.join(host.dataDir, "tile-capsules.json");
    return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as { capsules: Record<string, boolean> }).capsules : undefined;
  };
  await tile.locator('[data-note-tile-capsule="true"]').click();
  const capsule = tile.locator("[data-tile-capsule-content]");
  await expect(capsule).toBeVisible();
  await expect(capsule).toHaveText("备忘");
  await expect.poll(() => capsules()?.[`tile-${id}`]).toBe(true);
  await capsule.click();
  await expect(tile.locator("[data-tile-card-content]")).toHaveText("x");
  await expect.poll(() => capsules()?.[`tile-${id}`]).toBe(false);
});
