// How the host ends from outside: a signal runs the application's own quit
// (the editors' save hand-off, the tile records, status 0), and the tile
// records follow the layout while it runs, so even a kill keeps it.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { BrowserContext, Page } from "@playwright/test";
import { ONE_PIXEL_PNG_BASE64 } from "./fixtures/dataFolder";
import { expect, invokeFromPage, openPage, startHost, test, type Host } from "./fixtures/host";

interface TileRecord {
  isOpen?: boolean;
  expanded: { x: number; y: number; width: number; height: number };
}

function tileRecords(dataDir: string): Record<string, TileRecord> {
  const file = path.join(dataDir, "tile-windows.json");
  if (!existsSync(file)) return {};
  return (JSON.parse(readFileSync(file, "utf8")) as { windows: Record<string, TileRecord> }).windows;
}

let dataDir: string;
let hosts: Host[] = [];

test.beforeEach(() => {
  dataDir = mkdtempSync(path.join(tmpdir(), "zv-session-end-"));
  hosts = [];
});

test.afterEach(async () => {
  for (const host of hosts) await host.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

async function start() {
  const host = await startHost({ dataDir });
  hosts.push(host);
  return host;
}

// A host with a note whose tile and the todo tile are open; answers the note's id.
async function withTiles(host: Host, context: Parameters<typeof openPage>[1]) {
  const page = await openPage(host, context, "main");
  const created = await invokeFromPage(page, "notes_create", {
    request: { title: "Pinned", content: "<p>Pinned</p>", category: "" },
  });
  expect(created.status).toBe(200);
  const id = (created.body as { id: string }).id;
  expect((await invokeFromPage(page, "open_tile_window", { noteId: id })).status).toBe(200);
  expect((await invokeFromPage(page, "toggle_todo_tile_window", {})).status).toBe(200);
  await host.waitForWindow(`tile-${id}`);
  await host.waitForWindow("tile-todo");
  return id;
}

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"] as const) {
  test(`${signal} with tiles open ends with 0 and the tiles come back at the next start`, async ({ context }) => {
    const host = await start();
    const id = await withTiles(host, context);

    const started = Date.now();
    host.kill(signal);
    const ended = await host.waitForExit(8000);
    expect(ended).toEqual({ code: 0, signal: null });
    expect(Date.now() - started).toBeLessThan(8000);
    const records = tileRecords(dataDir);
    expect(records[`tile-${id}`]?.isOpen).toBe(true);
    expect(records["tile-todo"]?.isOpen).toBe(true);

    const again = await start();
    await openPage(again, context, "main");
    await again.waitForWindow(`tile-${id}`);
    await again.waitForWindow("tile-todo");
  });
}

/** Each stored todo's text and whether it is done. */
function storedTodos(dir: string): [string, boolean][] {
  const file = path.join(dir, "todos.json");
  if (!existsSync(file)) return [];
  return (JSON.parse(readFileSync(file, "utf8")) as { todos: { text: string; done: boolean }[] }).todos.map((t) => [t.text, t.done]);
}

/** Adds the todo "交房租" and opens the window that shows it: the main window, or the todo tile beside it. */
async function showTodo(host: Host, context: BrowserContext, where: "main" | "tile-todo"): Promise<{ main: Page; page: Page }> {
  const main = await openPage(host, context, "main");
  expect((await invokeFromPage(main, "todos_add", { text: "交房租", parentId: null, date: null })).status).toBe(200);
  if (where === "main") {
    await main.reload();
    return { main, page: main };
  }
  expect((await invokeFromPage(main, "toggle_todo_tile_window", {})).status).toBe(200);
  return { main, page: await openPage(host, context, "tile-todo") };
}

// A todo's text edited in place is stored when its field is left; the end of the
// application leaves it too, in the main window's todo panel and in the todo tile.
for (const [where, ending] of [
  ["main", "SIGTERM"],
  ["tile-todo", "SIGHUP"],
  ["tile-todo", "quit"],
] as const) {
  test(`a todo's text still being edited in the ${where === "main" ? "main window" : "todo tile"} is stored by the ${ending}`, async ({ context }) => {
    const host = await start();
    const { main, page } = await showTodo(host, context, where);
    await page.locator("[data-todo-id]", { hasText: "交房租" }).locator("[data-todo-text]").dblclick();
    await page.locator("[data-todo-edit]").press("End");
    await page.keyboard.type("和水费");
    if (ending === "quit") await invokeFromPage(main, "quit_application", { skipSave: false });
    else host.kill(ending);
    expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
    expect(storedTodos(dataDir)).toEqual([["交房租和水费", false]]);
  });
}

// A change the window stores after a short wait (a setting, a ticked todo) is stored
// by the end that comes within that wait, from the tray's quit or the session.
for (const [where, ending] of [
  ["main", "SIGTERM"],
  ["main", "quit"],
  ["tile-todo", "SIGTERM"],
  ["tile-todo", "quit"],
] as const) {
  test(`a todo ticked in the ${where === "main" ? "main window" : "todo tile"} just before the ${ending} is stored as done`, async ({ context }) => {
    const host = await start();
    const { main, page } = await showTodo(host, context, where);
    await page.locator("[data-todo-id]", { hasText: "交房租" }).locator("[data-todo-check]").click();
    if (ending === "quit") void invokeFromPage(main, "quit_application", { skipSave: false }).catch(() => undefined);
    else host.kill(ending);
    expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
    expect(storedTodos(dataDir)).toEqual([["交房租", true]]);
  });
}

for (const ending of ["SIGTERM", "quit"] as const) {
  test(`a setting chosen in the panel just before the ${ending} is in config.json`, async ({ context }) => {
    const host = await start();
    const page = await openPage(host, context, "main");
    await page.getByTitle("账号", { exact: true }).click();
    await page.locator("[data-account-settings]").click();
    await page.locator('[data-settings-panel] [role="radio"]', { hasText: "深色" }).click();
    if (ending === "quit") void invokeFromPage(page, "quit_application", { skipSave: false }).catch(() => undefined);
    else host.kill(ending);
    expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
    const config = JSON.parse(readFileSync(path.join(host.configDir, "config.json"), "utf8")) as { theme?: string };
    expect(config.theme).toBe("dark");
  });
}

for (const ending of ["SIGTERM", "quit"] as const) {
  test(`a note whose delete was confirmed just before the ${ending} stays deleted`, async ({ context }) => {
    const host = await start();
    const page = await openPage(host, context, "main");
    const created = await invokeFromPage(page, "notes_create", { request: { title: "旧稿", content: "<p>旧稿</p>", category: "" } });
    const id = (created.body as { id: string }).id;
    await page.reload();
    await page.locator(`[data-note-id="${id}"]`).click();
    await page.locator("[data-delete-note]").click();
    await page.locator("[data-delete-confirm-yes]").click();
    if (ending === "quit") void invokeFromPage(page, "quit_application", { skipSave: false }).catch(() => undefined);
    else host.kill(ending);
    expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
    const listed = (JSON.parse(readFileSync(path.join(dataDir, "metadata.json"), "utf8")) as { notes: { id: string }[] }).notes;
    expect(listed.map((n) => n.id)).not.toContain(id);
  });
}

test("the main window's size changed just before SIGTERM is the size it remembers", async ({ context }) => {
  const host = await start();
  const page = await openPage(host, context, "main");
  expect((await invokeFromPage(page, "window.set_size", { width: 1234, height: 777 })).status).toBe(200);
  await page.evaluate(() => {
    (window as unknown as { resized: Promise<void> }).resized = new Promise((resolve) => window.addEventListener("resize", () => resolve(), { once: true }));
  });
  await page.setViewportSize({ width: 1234, height: 777 });
  await page.evaluate(() => (window as unknown as { resized: Promise<void> }).resized);
  host.kill("SIGTERM");
  expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
  const stored = await page.evaluate(() => localStorage.getItem("zindle:main-window-size:v1"));
  expect(JSON.parse(stored ?? "null")).toMatchObject({ width: 1234, height: 777, maximized: false });
});

// A picture pasted just before the end, still on its way to the host when the
// session ends: the note is saved with it, not without it.
for (const format of ["html", "markdown"] as const) {
  test(`a picture pasted into a ${format} note just before SIGTERM is in the saved note`, async ({ context }) => {
    const host = await start();
    const page = await openPage(host, context, "main");
    const created = await invokeFromPage(page, "notes_create", {
      request: { title: "截图", content: format === "html" ? "<p>开头</p>" : "开头", category: "", format },
    });
    const id = (created.body as { id: string }).id;
    await page.reload();
    await page.locator("[data-note-id]", { hasText: "截图" }).click();
    // The picture's bytes take a while to arrive, as a big one's do.
    await page.route("**/__zv/invoke/images_save", async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 500));
      await route.continue();
    });
    const target = page.locator(format === "html" ? '[data-rich-surface="true"]' : "[data-md-source]");
    await target.click();
    await target.evaluate((el, base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "shot.png", { type: "image/png" }));
      el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, ONE_PIXEL_PNG_BASE64);
    host.kill("SIGTERM");
    expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
    const note = readFileSync(path.join(dataDir, "notes", `${id}_截图.md`), "utf8");
    const stored = note.match(/images\/[0-9a-f-]{36}\/[0-9a-f-]{36}\.png/)?.[0];
    expect(stored, note).toBeDefined();
    expect(existsSync(path.join(dataDir, stored!))).toBe(true);
  });
}

test("a start while the host is ending is not lost with it: it runs once that one has ended", async () => {
  const host = await start();
  // No page answers the editors' save hand-off, so this end waits out its limit.
  host.kill("SIGTERM");
  await new Promise((resolve) => setTimeout(resolve, 300));
  const later = startHost({ dataDir, env: { ZINDLE_VELLIX_INSTANCE_DIR: path.join(host.root, "run") } });
  expect(await host.waitForExit(8000)).toEqual({ code: 0, signal: null });
  const again = await later;
  hosts.push(again);
  await again.waitForWindow("main");
  expect(again.exitCode()).toBeUndefined();
});

test("a tile opened and moved is kept by its record when the host is killed", async ({ context }) => {
  const host = await start();
  const id = await withTiles(host, context);
  const tile = await openPage(host, context, `tile-${id}`);
  expect((await invokeFromPage(tile, "window.set_position", { x: 433, y: 377 })).status).toBe(200);
  await expect
    .poll(() => {
      const record = tileRecords(dataDir)[`tile-${id}`];
      return record && { isOpen: record.isOpen, x: record.expanded.x, y: record.expanded.y };
    })
    .toEqual({ isOpen: true, x: 433, y: 377 });

  host.kill("SIGKILL");
  expect(await host.waitForExit(5000)).toEqual({ code: null, signal: "SIGKILL" });

  const again = await start();
  await openPage(again, context, "main");
  await again.waitForWindow(`tile-${id}`);
  await again.waitForWindow("tile-todo");
  const record = tileRecords(dataDir)[`tile-${id}`];
  expect({ x: record.expanded.x, y: record.expanded.y }).toEqual({ x: 433, y: 377 });
});
