// Typing through an input method against the real host: Chromium's own
// composition (the DevTools protocol's IME calls) with the keys an input method
// swallows while its candidate window is open. Those keys arrive as keydown
// with keyCode 229 and serve the composition; only the committed text counts.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { storedNotes, storedText } from "./fixtures/dataFolder";
import { expect, invokeFromPage, openView, recordInvokes, test } from "./fixtures/host";

interface Ime {
  compose(text: string): Promise<void>;
  /** A key the input method takes for its candidate window while a composition is open. */
  press(key: string): Promise<void>;
  commit(text: string): Promise<void>;
}

async function inputMethod(page: Page): Promise<Ime> {
  const cdp = await page.context().newCDPSession(page);
  return {
    compose: async (text) => {
      await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
    },
    press: async (key) => {
      for (const type of ["rawKeyDown", "keyUp"] as const) {
        await cdp.send("Input.dispatchKeyEvent", { type, key, code: key, windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 });
      }
    },
    commit: async (text) => {
      await cdp.send("Input.insertText", { text });
    },
  };
}

interface StoredTodo {
  text: string;
  deletedAt?: string;
}

function storedTodos(dataDir: string): string[] {
  const file = path.join(dataDir, "todos.json");
  if (!existsSync(file)) return [];
  return (JSON.parse(readFileSync(file, "utf8")) as { todos: StoredTodo[] }).todos.filter((t) => !t.deletedAt).map((t) => t.text);
}

const todoPanel = (page: Page) => page.locator("[data-todo-panel]");

test("Enter and Escape while composing a new or renamed category serve the input method", async ({ openWindow }) => {
  const page = await openWindow("main");
  const ime = await inputMethod(page);
  await page.locator("[data-new-category]").click();
  const field = page.locator("[data-new-category-input]");
  await expect(field).toBeFocused();
  await ime.compose("gongzuo");
  await ime.press("Enter");
  await ime.press("Escape");
  await expect(field).toBeFocused();
  await ime.commit("工作");
  await expect(field).toHaveValue("工作");
  await page.keyboard.press("Enter");
  await expect(page.locator('[data-category-block="工作"]')).toBeVisible();
  await expect(page.locator('[data-category-block="gongzuo"]')).toHaveCount(0);

  await page.locator('[data-category-head="工作"]').click({ button: "right" });
  await page.locator('[data-category-menu-action="rename"]').click();
  const rename = page.locator("[data-category-rename]");
  await expect(rename).toBeFocused();
  await page.keyboard.press("End");
  await ime.compose("xiangmu");
  await ime.press("Enter");
  await ime.press("Escape");
  await expect(rename).toBeFocused();
  await ime.commit("项目");
  await rename.press("Enter");
  await expect(page.locator('[data-category-block="工作项目"]')).toBeVisible();
});

test("Enter and Escape while composing a new or edited todo serve the input method", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const ime = await inputMethod(page);
  await todoPanel(page).locator("[data-todo-new]").click();
  const field = todoPanel(page).locator("[data-todo-create-input]");
  await expect(field).toBeFocused();
  await ime.compose("mainiunai");
  await ime.press("Enter");
  await ime.press("Escape");
  await expect(field).toBeVisible();
  await ime.commit("买牛奶");
  await expect(field).toHaveValue("买牛奶");
  await field.press("Enter");
  await expect.poll(() => storedTodos(host.dataDir)).toEqual(["买牛奶"]);

  // Editing the todo: the input method's Enter and Escape neither end nor drop the edit.
  await todoPanel(page).locator("[data-todo-create-done]").click();
  await todoPanel(page).locator("[data-todo-text]", { hasText: "买牛奶" }).dblclick();
  const edit = todoPanel(page).locator("[data-todo-edit]");
  await expect(edit).toBeFocused();
  await page.keyboard.press("End");
  await ime.compose("he");
  await ime.press("Enter");
  await ime.press("Escape");
  await expect(edit).toBeFocused();
  await ime.commit("和");
  await edit.press("Enter");
  await expect.poll(() => storedTodos(host.dataDir)).toEqual(["买牛奶和"]);
});

test("Enter and Escape while composing in the title keep the focus and the text", async ({ openWindow }) => {
  const page = await openWindow("main");
  const ime = await inputMethod(page);
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  const title = page.locator("[data-note-title-input]");
  await expect(title).toBeEnabled();
  await title.click();
  await ime.compose("kaihui");
  await ime.press("Enter");
  await expect(title).toBeFocused();
  await ime.commit("开会");
  await expect(title).toHaveValue("开会");
});

test("Escape while composing an in-note search keeps the bar open on the committed query", async ({ openWindow }) => {
  const page = await openWindow("main");
  const ime = await inputMethod(page);
  await page.locator("[data-note-id]", { hasText: "云端同步说明" }).click();
  await page.locator("[data-note-search-open]").click();
  const field = page.locator("[data-note-search-input]");
  await expect(field).toBeFocused();
  await ime.compose("tongbu");
  await ime.press("Escape");
  await ime.press("Enter");
  await expect(field).toBeFocused();
  await ime.commit("同步");
  await expect(field).toHaveValue("同步");
  await expect(page.locator("[data-note-search-counter]")).toHaveText(/^1\//);
});

test("Enter that commits a composition typed right after an address leaves the text whole", async ({ openWindow }) => {
  const page = await openWindow("main");
  const ime = await inputMethod(page);
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  const surface = page.locator('[data-rich-surface="true"]');
  await surface.click();
  await page.keyboard.type("https://example.com");
  await ime.compose("de");
  await ime.press("Enter");
  await ime.commit("de");
  await expect(surface).toHaveText("https://example.comde");
  await expect(surface.locator("a")).toHaveCount(0);
});

test("Escape while composing in a note tile's editor keeps it editing, and the committed text is saved", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", { request: { title: "便签", content: "<p>牛奶</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  await invokeFromPage(main, "toggle_tile_window", { noteId: id });
  const tile = await openWindow(`tile-${id}`);
  const ime = await inputMethod(tile);
  await tile.locator("[data-tile-card-content]").dblclick();
  const editing = tile.locator('[data-tile-editing="true"]');
  await editing.locator("[data-rich-surface]").click();
  await tile.keyboard.press("End");
  await ime.compose("jidan");
  await ime.press("Escape");
  await expect(editing).toHaveCount(1);
  await ime.commit("鸡蛋");
  await tile.keyboard.press("Escape");
  await expect(tile.locator("[data-tile-card-content]")).toHaveText("牛奶鸡蛋");
  await expect.poll(() => storedText(host.dataDir, (n) => n.title === "便签")).toContain("牛奶鸡蛋");
});

test("Enter and the down arrow while composing a notepad's title keep the focus in the title", async ({ openWindow }) => {
  const main = await openWindow("main");
  const pad = await openWindow((await invokeFromPage(main, "open_notepad_window", {})).body as string);
  const ime = await inputMethod(pad);
  const title = pad.locator("[data-surface-title]");
  await title.click();
  await ime.compose("xiangfa");
  await ime.press("ArrowDown");
  await ime.press("Enter");
  await expect(title).toBeFocused();
  await ime.commit("想法");
  await expect(title).toHaveValue("想法");
  await expect(title).toBeFocused();
});

test("Escape while composing a todo in the calendar's todo editor leaves the editor open", async ({ host, context }) => {
  const editor = await openView(host, context, "view=todo-editor&date=2026-03-03");
  const ime = await inputMethod(editor);
  const field = editor.locator("[data-editor-text]");
  await field.click();
  const invokes = recordInvokes(editor);
  await ime.compose("fabu");
  await ime.press("Escape");
  await ime.commit("发布");
  await expect(field).toHaveValue("发布");
  await editor.keyboard.press("Escape");
  await expect.poll(() => invokes.filter((c) => c === "window.close").length).toBe(1);
});

test("another window's save during a pause in a composition leaves the composition whole", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const other = await openWindow("main");
  const ime = await inputMethod(page);
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  await page.locator("[data-note-title-input]").fill("输入法");
  const surface = page.locator('[data-rich-surface="true"]');
  await surface.click();
  await page.keyboard.type("甲");
  const stored = () => storedText(host.dataDir, (n) => n.title === "输入法");
  await expect.poll(stored).toContain("甲");
  await ime.compose("kai");
  // Longer than the automatic save's delay: the letters under the candidate window are no text yet.
  await page.waitForTimeout(2000);
  expect(stored()).not.toContain("kai");
  const id = storedNotes(host.dataDir).find((n) => n.title === "输入法")!.id;
  expect((await invokeFromPage(other, "notes_update", { id, request: { title: "输入法", content: "<p>乙</p>", category: "" } })).status).toBe(200);
  await page.waitForTimeout(1000);
  await ime.compose("kaihui");
  await ime.commit("开会");
  await expect(surface).toHaveText("甲开会");
  await expect.poll(stored).toContain("甲开会");
});

test("a notepad saves no letters of an open composition, and another window's save meanwhile leaves it whole", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  const created = await invokeFromPage(main, "notes_create", { request: { title: "便签", content: "<p>甲</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  const pad = await openWindow((await invokeFromPage(main, "open_notepad_window", { noteId: id })).body as string);
  const ime = await inputMethod(pad);
  const surface = pad.locator("[data-rich-surface]");
  await surface.click();
  await pad.keyboard.press("End");
  await ime.compose("kai");
  await pad.waitForTimeout(2000);
  const stored = () => storedText(host.dataDir, (n) => n.id === id);
  expect(stored()).toBe("<p>甲</p>");
  expect((await invokeFromPage(main, "notes_update", { id, request: { title: "便签", content: "<p>乙</p>", category: "" } })).status).toBe(200);
  await pad.waitForTimeout(1000);
  await ime.compose("kaihui");
  await ime.commit("开会");
  await expect(surface).toHaveText("甲开会");
  await expect.poll(stored).toBe("<p>甲开会</p>");
});

test("a key the input method takes while a shortcut is recorded is skipped, and the next one is recorded", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const ime = await inputMethod(page);
  await page.getByTitle("账号", { exact: true }).click();
  await page.locator("[data-account-settings]").click();
  const recorder = page.locator('[data-shortcut-recorder="focusTilesShortcut"]');
  await recorder.locator("[data-shortcut-field]").click();
  await expect(recorder.locator("[data-shortcut-field]")).toHaveAttribute("aria-pressed", "true");
  await ime.press("Process");
  await expect(recorder.locator("[data-shortcut-field]")).toHaveAttribute("aria-pressed", "true");
  await page.keyboard.press("Control+Alt+Shift+J");
  await expect(recorder).toHaveAttribute("data-shortcut-status", "ok");
  await expect
    .poll(() => (JSON.parse(readFileSync(path.join(host.configDir, "config.json"), "utf8")) as { focusTilesShortcut?: string }).focusTilesShortcut)
    .toBe("Ctrl+Alt+Shift+J");
});
