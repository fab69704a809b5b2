// The desktop surfaces against the real host: what the user picks in a tile's
// window ends up in the data directory's tile files.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { blockNoteSaves, ONE_PIXEL_PNG_BASE64, storedNotes, storedText } from "./fixtures/dataFolder";
import { expect, invokeFromPage, test, waitForHostEvent } from "./fixtures/host";
import { expectQuitBlockedWithDraft, expectQuitBlockedWithDrafts } from "./fixtures/quitBlocked";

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

const noteFile = (dataDir: string, title: string) => storedText(dataDir, (n) => n.title === title);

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

test("a note tile's card keeps the blanks, tabs and blank-only lines that its editor shows", async ({ openWindow }) => {
  const main = await openWindow("main");
  // What the editor stores for these lines typed one after another.
  const content = "a  b   c<div>   </div><div>  lead</div><div>tab\there</div>";
  const created = await invokeFromPage(main, "notes_create", { request: { title: "空白", content, category: "" } });
  const id = (created.body as { id: string }).id;
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  const shown = tile.locator("[data-tile-card-content]");
  const lines = "a  b   c\n   \n  lead\ntab\there";
  await expect.poll(() => shown.evaluate((e) => (e as HTMLElement).innerText)).toBe(lines);
  await shown.dblclick();
  const editor = tile.locator('[data-tile-editing="true"] [data-rich-surface]');
  await expect.poll(() => editor.evaluate((e) => (e as HTMLElement).innerText)).toBe(lines);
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
  // Stored (the host's notes-changed for it may load the note again: opened).
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", /^(saved|opened)$/);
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

test("a notepad holding text whose note the main window deleted stores it as a note again and goes back to the pool", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", { request: { title: "会议", content: "<p>第一</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  const label = (await invokeFromPage(main, "open_notepad_window", { noteId: id })).body as string;
  const pad = await openWindow(label);
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", "opened");
  await pad.locator("[data-rich-surface]").click();
  await pad.keyboard.press("Control+End");
  await pad.keyboard.type("第二");
  expect((await invokeFromPage(main, "notes_delete", { id })).status).toBe(200);
  await pad.locator("[data-pad-close]").click();
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", "empty");
  const kept = storedNotes(host.dataDir).filter((n) => n.title === "会议");
  expect(kept.map((n) => n.id === id)).toEqual([false]);
  expect(noteFile(host.dataDir, "会议")).toBe("<p>第一第二</p>");
  await expect(pad.locator('[role="alert"]', { hasText: "已重新保存为「会议」" })).toBeVisible();
  expect((await invokeFromPage(main, "open_notepad_window", {})).body).toBe(label);
});

test("a notepad keeps its unsaved text across its open list, and stores it before opening another note or a new pad", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const other = (await invokeFromPage(main, "notes_create", { request: { title: "旧笔记", content: "<p>旧内容</p>", category: "" } })).body as { id: string };
  const notesBefore = storedNotes(host.dataDir).length;
  const pad = await openWindow((await invokeFromPage(main, "open_notepad_window", {})).body as string);
  const title = pad.locator("[data-surface-title]");
  await title.fill("购物清单");
  await pad.locator("[data-rich-surface]").click();
  await pad.keyboard.type("鸡蛋");
  // To the list and back: the text is still there.
  await pad.locator('[data-pad-tab="open"]').click();
  await pad.locator('[data-pad-tab="new"]').click();
  await expect(title).toHaveValue("购物清单");
  await expect(pad.locator("[data-rich-surface]")).toContainText("鸡蛋");
  // Not saved yet, or saved by the automatic save 900 ms after the typing when the
  // machine was slow to get here; never lost or failed.
  await expect(pad.locator("[data-pad-status]")).toHaveAttribute("data-pad-status", /^(dirty|saved)$/);
  // Opening another note stores the text first.
  await pad.locator('[data-pad-tab="open"]').click();
  await pad.locator(`[data-pad-open-note="${other.id}"]`).click();
  await expect(title).toHaveValue("旧笔记");
  await expect.poll(() => noteFile(host.dataDir, "购物清单")).toContain("鸡蛋");
  // A click on the active tab stores what was typed before it empties the pad.
  await title.fill("旧笔记（改）");
  await pad.locator('[data-pad-tab="new"]').click();
  await expect(title).toHaveValue("");
  await expect.poll(() => storedNotes(host.dataDir).find((n) => n.id === other.id)?.title).toBe("旧笔记（改）");
  // One note was added: the first text, stored once.
  expect(storedNotes(host.dataDir)).toHaveLength(notesBefore + 1);
});

// WebKitGTK pastes a picture on the clipboard by itself under a page-local blob: address,
// which a save may write while the picture is stored; another note opened in the pad
// meanwhile must not leave that address in the first note for good.
test("a picture the engine pastes by itself into a notepad stays in its note when the pad opens another one meanwhile", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const other = (await invokeFromPage(main, "notes_create", { request: { title: "旧笔记", content: "<p>旧内容</p>", category: "" } })).body as { id: string };
  const note = (await invokeFromPage(main, "notes_create", { request: { title: "截图", content: "<p>前文</p>", category: "" } })).body as { id: string };
  const pad = await openWindow((await invokeFromPage(main, "open_notepad_window", { noteId: note.id })).body as string);
  const surface = pad.locator("[data-rich-surface]");
  await expect(surface).toHaveText("前文");
  await surface.click();
  await pad.keyboard.press("End");
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await pad.route("**/__zv/invoke/images_save", async (route) => {
    await held;
    await route.continue();
  });
  await surface.evaluate((el, png64) => {
    const png = Uint8Array.from(atob(png64), (c) => c.charCodeAt(0));
    const address = URL.createObjectURL(new Blob([png], { type: "image/png" }));
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true }));
    document.execCommand("insertHTML", false, `<img src="${address}">`);
  }, ONE_PIXEL_PNG_BASE64);
  await expect.poll(() => noteFile(host.dataDir, "截图"), { timeout: 10_000 }).toContain('src="blob:');
  await pad.locator('[data-pad-tab="open"]').click();
  await pad.locator(`[data-pad-open-note="${other.id}"]`).click();
  await expect(pad.locator("[data-surface-title]")).toHaveValue("旧笔记");
  release();
  await expect.poll(() => noteFile(host.dataDir, "截图"), { timeout: 10_000 }).not.toContain("blob:");
  const picture = /data-zindle-image="(images\/[^"]+\.png)"/.exec(noteFile(host.dataDir, "截图"))?.[1];
  expect(picture).toMatch(new RegExp(`^images/${note.id}/[0-9a-f-]{36}\\.png$`));
  expect(readFileSync(path.join(host.dataDir, picture!))).toEqual(Buffer.from(ONE_PIXEL_PNG_BASE64, "base64"));
  expect(noteFile(host.dataDir, "截图")).toContain("前文");
  expect(noteFile(host.dataDir, "旧笔记")).toBe("<p>旧内容</p>");
});

test("undo and redo in a notepad stay within the note it shows, also after an earlier note was typed in the same pad", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const pad = await openWindow((await invokeFromPage(main, "open_notepad_window", {})).body as string);
  const surface = pad.locator("[data-rich-surface]");
  const status = pad.locator("[data-pad-status]");
  // The first note gets its id from the automatic save while the typing goes on.
  await surface.click();
  await pad.keyboard.type("AAA");
  await expect(status).toHaveAttribute("data-pad-status", /^(saved|opened)$/, { timeout: 5_000 });
  await pad.keyboard.type("aaa");
  await expect(surface).toBeFocused();
  await expect(surface).toHaveText("AAAaaa");
  const texts = () => storedNotes(host.dataDir).map((n) => storedText(host.dataDir, (m) => m.id === n.id));
  await expect.poll(() => texts().filter((t) => t.includes("AAA"))).toEqual([expect.stringContaining("AAAaaa")]);
  // The first tab stores it and empties the pad for the next note.
  await pad.locator('[data-pad-tab="new"]').click();
  await expect(surface).toHaveText("");
  await surface.click();
  await pad.keyboard.type("BBB");
  await expect(surface).toHaveText("BBB");
  for (let i = 0; i < 6; i++) await pad.keyboard.press("Control+z");
  await expect(surface).toHaveText("");
  for (let i = 0; i < 6; i++) await pad.keyboard.press("Control+y");
  await expect(surface).toHaveText("BBB");
  await pad.keyboard.press("Control+s");
  // Stored: the host's notes-changed for the save, when it comes after the save's answer,
  // loads the note again, which shows it as opened.
  await expect(status).toHaveAttribute("data-pad-status", /^(saved|opened)$/);
  // Each note holds its own typing, the first one unchanged.
  await expect.poll(() => texts().filter((t) => t.includes("BBB"))).toEqual([expect.not.stringContaining("A")]);
  expect(texts().filter((t) => t.includes("AAA"))).toEqual([expect.stringMatching(/^(<div>)?AAAaaa(<\/div>)?$/)]);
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

/** Asks the host to close the page's window as the window manager would (Alt+F4, the title bar's close). */
async function closeAsWindowManager(page: Page) {
  const status = await page.evaluate(async () => {
    const token = sessionStorage.getItem("zv-window-token") ?? "";
    return (await fetch("/__zv/request-close", { method: "POST", headers: { "x-zv-window": token } })).status;
  });
  expect(status).toBe(204);
}

/** The commands that save a note, close the window or answer the save hand-off, in the order the page sent them. */
function savesOf(page: Page): string[] {
  const asked: string[] = [];
  page.on("request", (request) => {
    const name = /\/__zv\/invoke\/(notes_create|notes_update|update_install_prepare_report|window\.close)$/.exec(request.url())?.[1];
    if (name) asked.push(name);
  });
  return asked;
}

test("a notepad closed by the window manager right after typing saves first, then goes back to the pool", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const label = (await invokeFromPage(main, "open_notepad_window", {})).body as string;
  const pad = await openWindow(label);
  await pad.locator("[data-surface-title]").fill("窗外关的便签");
  await pad.locator("[data-rich-surface]").click();
  await pad.keyboard.type("最后几个字");
  const asked = savesOf(pad);
  await closeAsWindowManager(pad);
  await expect.poll(() => noteFile(host.dataDir, "窗外关的便签")).toContain("最后几个字");
  // Hidden into the pool once the page answered; the next empty notepad is this window.
  await expect.poll(async () => (await invokeFromPage(pad, "window.is_visible")).body).toBe(false);
  expect(asked).toEqual(["notes_create", "update_install_prepare_report"]);
  expect((await invokeFromPage(main, "open_notepad_window", {})).body).toBe(label);
});

test("a note tile closed by the window manager while editing saves first, then closes and drops its record", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", { request: { title: "磁贴关窗", content: "<p>开头</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  await tile.locator("[data-tile-card-content]").dblclick();
  await tile.locator('[data-tile-editing="true"] [data-rich-surface]').click();
  await tile.keyboard.press("End");
  await tile.keyboard.type("，结尾");
  const asked = savesOf(tile);
  await closeAsWindowManager(tile);
  await expect.poll(() => noteFile(host.dataDir, "磁贴关窗")).toContain("开头，结尾");
  expect(await waitForHostEvent(main, "tile-window-closed")).toBe(id);
  expect(asked).toEqual(["notes_update", "update_install_prepare_report"]);
  const records = path.join(host.dataDir, "tile-windows.json");
  await expect
    .poll(() => (existsSync(records) ? Object.keys((JSON.parse(readFileSync(records, "utf8")) as { windows?: object }).windows ?? {}) : []))
    .not.toContain(`tile-${id}`);
});

test("a note tile unpinned while editing saves once, and its own close waits for nothing more", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", { request: { title: "取消钉屏", content: "<p>开头</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  await tile.locator("[data-tile-card-content]").dblclick();
  const editing = tile.locator('[data-tile-editing="true"]');
  await editing.locator("[data-rich-surface]").click();
  await tile.keyboard.press("End");
  await tile.keyboard.type("，钉住");
  const asked = savesOf(tile);
  await editing.locator("[data-note-tile-unpin]").click();
  // The page saved, then asked to close; the host asked once more and the page had nothing left to save.
  expect(await waitForHostEvent(main, "tile-window-closed")).toBe(id);
  expect(noteFile(host.dataDir, "取消钉屏")).toContain("开头，钉住");
  expect(asked).toEqual(["notes_update", "window.close", "update_install_prepare_report"]);
});

/** Opens the surface that holds the unsaved text: a new notepad, or a note tile editing its note. */
const holders: [string, (main: Page, open: (label: string) => Promise<Page>) => Promise<Page>][] = [
  [
    "notepad",
    async (main, open) => {
      const pad = await open((await invokeFromPage(main, "open_notepad_window", {})).body as string);
      await pad.locator("[data-surface-title]").fill("退出前的便签");
      await pad.locator("[data-rich-surface]").click();
      await pad.keyboard.type("第一句");
      return pad;
    },
  ],
  [
    "note tile",
    async (main, open) => {
      const created = await invokeFromPage(main, "notes_create", { request: { title: "退出前的磁贴", content: "<p>第一句</p>", category: "" } });
      const id = (created.body as { id: string }).id;
      await invokeFromPage(main, "toggle_tile_window", { noteId: id });
      const tile = await open(`tile-${id}`);
      await tile.locator("[data-tile-card-content]").dblclick();
      await tile.locator('[data-tile-editing="true"] [data-rich-surface]').click();
      await tile.keyboard.press("End");
      return tile;
    },
  ],
];

for (const [kind, openHolder] of holders) {
  test(`a quit that a ${kind}'s text cannot be saved for keeps that text as a draft, says so in the main window, and may retry or end anyway`, async ({
    host,
    openWindow,
  }) => {
    const main = await openWindow("main");
    const holder = await openHolder(main, openWindow);
    // A file where the notes folder was: every save fails now.
    blockNoteSaves(host.dataDir);
    await holder.keyboard.type("，没存上的字");
    await invokeFromPage(main, "quit_application", { skipSave: false });

    await expectQuitBlockedWithDraft(main, host, "第一句，没存上的字");
  });
}

test("a quit that neither a notepad's nor a note tile's text can be saved for names the draft of each", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const holding: Page[] = [];
  for (const [, openHolder] of holders) holding.push(await openHolder(main, openWindow));
  blockNoteSaves(host.dataDir);
  const typed = ["，便签没存上的字", "，磁贴没存上的字"];
  for (const [i, holder] of holding.entries()) await holder.keyboard.type(typed[i]);
  await invokeFromPage(main, "quit_application", { skipSave: false });

  // The notepad's label sorts before the tile's, and the dialog names the drafts in that order.
  await expectQuitBlockedWithDrafts(main, host, typed.map((text) => `第一句${text}`));
});

test("a calendar window opened at the tile size grows until its header and the whole month fit", async ({ openWindow }) => {
  const main = await openWindow("main");
  await main.locator("[data-calendar-button]").click();
  const calendar = await openWindow("tile-calendar");
  const hostSize = async () => (await invokeFromPage(calendar, "window.inner_size")).body as { width: number; height: number };
  expect(await hostSize()).toEqual({ width: 260, height: 260 });
  // The page as the 260 by 260 window shows it.
  await calendar.setViewportSize({ width: 260, height: 260 });
  await calendar.reload();
  await expect.poll(async () => (await hostSize()).height, { timeout: 15_000 }).toBeGreaterThan(260);
  const grown = await hostSize();
  // Shown at the size the window grew to, nothing is cut off and nothing scrolls.
  await calendar.setViewportSize(grown);
  const room = () =>
    calendar.evaluate(() => {
      const header = document.querySelector<HTMLElement>("[data-calendar-header]")!;
      const scroll = document.querySelector<HTMLElement>("[data-calendar-scroll]")!;
      const buttons = [...header.querySelectorAll("button")].map((b) => b.getBoundingClientRect());
      return {
        headerFits: header.scrollWidth <= header.clientWidth,
        gridFits: scroll.scrollHeight <= scroll.clientHeight,
        buttonsInside: buttons.every((r) => r.right <= window.innerWidth && r.left >= 0),
      };
    });
  await expect.poll(room).toEqual({ headerFits: true, gridFits: true, buttonsInside: true });
  // It grew once; the size stays as it is now.
  expect(await hostSize()).toEqual(grown);
});

test("a plain-text note from an older version, opened and edited in a note tile, keeps its text as found in the backup folder", async ({
  host,
  openWindow,
}) => {
  const main = await openWindow("main");
  const original = "  缩进的第一行\n*星号* 和 1. 不是列表";
  const created = await invokeFromPage(main, "notes_create", { request: { title: "旧笔记", content: original, category: "" } });
  const id = (created.body as { id: string }).id;
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  await tile.locator("[data-tile-card-content]").dblclick();
  await tile.locator('[data-tile-editing="true"] [data-rich-surface]').click();
  await tile.keyboard.press("Control+End");
  await tile.keyboard.type("，新写的");
  await tile.keyboard.press("Escape");
  await expect.poll(() => storedText(host.dataDir, (n) => n.id === id)).toContain("新写的");
  const backup = path.join(host.dataDir, "notes-backup", `${id}.md`);
  expect(existsSync(backup) ? readFileSync(backup, "utf8") : "no backup").toBe(original);
});
