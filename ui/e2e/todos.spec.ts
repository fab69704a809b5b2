// The todo panel of the main window against the real host: what the user does
// ends up in the data directory's todos.json.
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { expect, invokeFromPage, openView, test, saveSettings } from "./fixtures/host";

interface StoredTodo {
  id: string;
  text: string;
  done: boolean;
  pinned: boolean;
  parentId: string | null;
  manualOrder: number;
  completedAt: string | null;
  deletedAt?: string;
  remindRepeat: string;
  date: string | null;
  remindAt: string | null;
  remindFiredAt?: string;
}

function stored(dataDir: string): StoredTodo[] {
  const file = path.join(dataDir, "todos.json");
  if (!existsSync(file)) return [];
  return (JSON.parse(readFileSync(file, "utf8")) as { todos: StoredTodo[] }).todos.filter((t) => !t.deletedAt);
}

const panel = (page: Page) => page.locator("[data-todo-panel]");
const rowOf = (page: Page, text: string) => panel(page).locator("[data-todo-id]", { hasText: text });
const texts = (page: Page) => panel(page).locator("[data-todo-text]").allTextContents();

async function addTodos(page: Page, ...items: string[]) {
  await panel(page).locator("[data-todo-new]").click();
  const field = panel(page).locator("[data-todo-create-input]");
  for (const text of items) {
    await field.fill(text);
    await field.press("Enter");
    await expect(rowOf(page, text)).toBeVisible();
  }
  await panel(page).locator("[data-todo-create-done]").click();
}

test("added todos are stored today, newest first, and a subtask joins its card", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "买牛奶", "写周报");
  await expect.poll(async () => texts(page)).toEqual(["写周报", "买牛奶"]);
  await rowOf(page, "写周报").click({ button: "right" });
  await page.locator('[data-todo-action="subtask"]').click();
  await panel(page).locator("[data-todo-create-input]").fill("列提纲");
  await panel(page).locator("[data-todo-create-done]").click();
  await expect(panel(page).locator('[data-todo-card] [data-todo-depth="1"]')).toHaveText(/列提纲/);
  await expect.poll(() => stored(host.dataDir).map((t) => t.text).sort()).toEqual(["买牛奶", "写周报", "列提纲"].sort());
  const all = stored(host.dataDir);
  const parent = all.find((t) => t.text === "写周报")!;
  expect(all.find((t) => t.text === "列提纲")!.parentId).toBe(parent.id);
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });
  expect(all.every((t) => t.date === today)).toBe(true);
});

test("ticking a parent marks its subtasks done in the file, and a repeating one gets its next instance", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "周会");
  await rowOf(page, "周会").click({ button: "right" });
  await page.locator('[data-todo-action="subtask"]').click();
  await panel(page).locator("[data-todo-create-input]").fill("订会议室");
  await panel(page).locator("[data-todo-create-done]").click();
  await expect(rowOf(page, "订会议室")).toBeVisible();
  // Make it weekly through the reminder dialog's repeat menu.
  await rowOf(page, "周会").first().click({ button: "right" });
  await page.locator('[data-todo-action="remind"]').click();
  await page.locator("[data-reminder-repeat]").click();
  await page.locator('[data-repeat-option="weekly"]').click();
  await page.locator("[data-reminder-confirm]").click();
  await expect.poll(() => stored(host.dataDir).find((t) => t.text === "周会")?.remindRepeat).toBe("weekly");

  await rowOf(page, "周会").first().locator("[data-todo-check]").click();
  await expect
    .poll(() => stored(host.dataDir).map((t) => [t.text, t.done]).sort())
    .toEqual([["周会", false], ["周会", true], ["订会议室", true]].sort());
  const [done, next] = ["周会", "周会"].map((_, i) => stored(host.dataDir).filter((t) => t.text === "周会")[i]);
  const [first, second] = done.done ? [done, next] : [next, done];
  expect(first.completedAt).not.toBeNull();
  expect(second.remindRepeat).toBe("weekly");
  const days = (Date.parse(second.date!) - Date.parse(first.date!)) / 86_400_000;
  expect(days).toBe(7);
  // The active filter shows only the open next instance.
  await expect.poll(async () => texts(page)).toEqual(["周会"]);
});

test("dragging a todo below another stores the new manual order", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "一", "二", "三");
  await expect.poll(async () => texts(page)).toEqual(["三", "二", "一"]);
  const from = await rowOf(page, "三").boundingBox();
  const to = await rowOf(page, "一").boundingBox();
  await page.mouse.move(from!.x + 60, from!.y + from!.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from!.x + 60, from!.y + ((to!.y + to!.height - 2 - from!.y) * i) / 10);
  await page.mouse.up();
  await expect.poll(async () => texts(page)).toEqual(["二", "一", "三"]);
  await expect
    .poll(() =>
      stored(host.dataDir)
        .sort((a, b) => a.manualOrder - b.manualOrder)
        .map((t) => t.text),
    )
    .toEqual(["二", "一", "三"]);
  expect(await page.evaluate(() => localStorage.getItem("zindle:todo-sort:v1"))).toBe("manual");
});

async function dragRow(page: Page, text: string, below: string) {
  const from = await rowOf(page, text).boundingBox();
  const to = await rowOf(page, below).boundingBox();
  await page.mouse.move(from!.x + 60, from!.y + from!.height / 2);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from!.x + 60, from!.y + ((to!.y + to!.height - 2 - from!.y) * i) / 10);
  await page.mouse.up();
}

// Loaded again, the panel holds the todos newest first while it shows them in the order
// dragged; a second drag still lands where it was dropped.
test("a drag after the panel loaded its todos again lands where it was dropped", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "一", "二", "三");
  await dragRow(page, "三", "一");
  await expect.poll(async () => texts(page)).toEqual(["二", "一", "三"]);
  await page.reload();
  await expect.poll(async () => texts(page)).toEqual(["二", "一", "三"]);
  await dragRow(page, "一", "三");
  await expect.poll(async () => texts(page)).toEqual(["二", "三", "一"]);
  await expect
    .poll(() =>
      stored(host.dataDir)
        .sort((a, b) => a.manualOrder - b.manualOrder)
        .map((t) => t.text),
    )
    .toEqual(["二", "三", "一"]);
});

// A press that goes 4 px up or down is a drag (the sort turns manual); one that only goes
// sideways stays a click.
for (const { move, drags } of [
  { move: [0, 4], drags: true },
  { move: [0, -4], drags: true },
  { move: [0, 3], drags: false },
  { move: [8, 0], drags: false },
]) {
  test(`a press moved by ${move.join(", ")} px ${drags ? "drags" : "is a click"}`, async ({ openWindow }) => {
    const page = await openWindow("main");
    await addTodos(page, "一", "二", "三");
    await expect.poll(async () => texts(page)).toEqual(["三", "二", "一"]);
    const box = (await rowOf(page, "二").boundingBox())!;
    const [x, y] = [box.x + 60, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + move[0], y + move[1]);
    await page.mouse.up();
    const sort = () => page.evaluate(() => localStorage.getItem("zindle:todo-sort:v1"));
    if (drags) await expect.poll(sort).toBe("manual");
    else {
      await page.waitForTimeout(500);
      expect(await sort()).not.toBe("manual");
    }
    expect(await texts(page)).toEqual(["三", "二", "一"]);
  });
}

// The stored file turned unreadable behind the panel's back: the drop is refused with a
// toast and the list goes on showing the order it had.
test("a drag that the host fails to store leaves the order shown before it", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "一", "二", "三");
  await expect.poll(async () => texts(page)).toEqual(["三", "二", "一"]);
  const file = path.join(host.dataDir, "todos.json");
  const whole = readFileSync(file, "utf8");
  writeFileSync(file, "{");
  await dragRow(page, "三", "一");
  await expect(page.locator('[data-toast-type="error"]').first()).toBeVisible();
  expect(await texts(page)).toEqual(["三", "二", "一"]);
  writeFileSync(file, whole);
  await dragRow(page, "三", "一");
  await expect.poll(async () => texts(page)).toEqual(["二", "一", "三"]);
});

test("clearing completed keeps an open subtask of a done parent", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "搬家");
  await rowOf(page, "搬家").click({ button: "right" });
  await page.locator('[data-todo-action="subtask"]').click();
  const field = panel(page).locator("[data-todo-create-input]");
  await field.fill("打包");
  await field.press("Enter");
  await field.fill("退押金");
  await panel(page).locator("[data-todo-create-done]").click();
  await expect(rowOf(page, "退押金")).toBeVisible();
  await expect.poll(() => stored(host.dataDir).length).toBe(3);
  await rowOf(page, "搬家").first().locator("[data-todo-check]").click();
  await expect.poll(() => stored(host.dataDir).filter((t) => t.done).length).toBe(3);
  // Reopen one subtask, then clear.
  await panel(page).locator('[data-todo-filter="all"]').click();
  await rowOf(page, "退押金").locator("[data-todo-check]").click();
  await expect.poll(() => stored(host.dataDir).find((t) => t.text === "退押金")?.done).toBe(false);
  await panel(page).locator('[data-todo-filter="done"]').click();
  await panel(page).locator("[data-todo-clear-done]").click();
  await expect(panel(page).locator("[data-todo-clear-done]")).toHaveText(/再点一次确认清空/);
  await panel(page).locator("[data-todo-clear-done]").click();
  await expect.poll(() => stored(host.dataDir).map((t) => t.text).sort()).toEqual(["搬家", "退押金"].sort());
});

test("a due reminder opens the reminder pop-up once and is recorded in the todo", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const shown: unknown[] = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/__zv/invoke/reminder_popup_show")) shown.push(r.postDataJSON());
  });
  const added = await invokeFromPage(page, "todos_add", { text: "喝水", parentId: null, date: null });
  const id = (added.body as { id: string }).id;
  const remindAt = new Date(Date.now() - 1000).toISOString();
  await invokeFromPage(page, "todos_update", { id, request: { remindAt } });
  // The pop-up window's address appears, and the window lists the alert.
  const popup = await openWindow("reminder-popup");
  await expect(popup.locator(`[data-reminder-alert="${id}"]`)).toHaveText("喝水");
  await expect.poll(() => stored(host.dataDir).find((t) => t.id === id)?.remindFiredAt, { timeout: 15_000 }).toBe(remindAt);
  expect(shown).toEqual([{ alerts: [{ id, text: "喝水" }] }]);
  // Undated, it is dated on the reminder's day; the panel shows its time.
  expect(stored(host.dataDir).find((t) => t.id === id)?.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  await expect(rowOf(page, "喝水").locator("[data-todo-reminder]")).toBeVisible();
  await page.waitForTimeout(6000);
  expect(shown).toHaveLength(1);
  // "知道了" closes the pop-up and empties the host's list.
  await popup.locator("[data-reminder-popup-ack]").click();
  await expect.poll(async () => (await invokeFromPage(page, "reminder_popup_alerts", {})).body).toEqual([]);
});

test("the pin button opens the todo tile, which lists and adds to the same todos", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "早会");
  await panel(page).locator("[data-todo-pin-tile]").click();
  const tile = await openWindow("tile-todo");
  await expect(tile.locator('[data-view="tile-todo"]')).toBeVisible();
  await expect(rowOf(tile, "早会")).toBeVisible();
  await expect(tile.locator("[data-todo-filters]")).toHaveCount(0);
  await tile.locator("[data-todo-new]").click();
  const field = tile.locator("[data-todo-create-input]");
  await field.fill("从钉屏加的");
  await field.press("Enter");
  await expect.poll(() => stored(host.dataDir).map((t) => t.text).sort()).toEqual(["早会", "从钉屏加的"].sort());
  await expect(rowOf(page, "从钉屏加的")).toBeVisible();
});

async function addSubtask(page: Page, parent: string, text: string) {
  await rowOf(page, parent).first().click({ button: "right" });
  await page.locator('[data-todo-action="subtask"]').click();
  await panel(page).locator("[data-todo-create-input]").fill(text);
  await panel(page).locator("[data-todo-create-done]").click();
  await expect(rowOf(page, text)).toBeVisible();
}

/** Holds the mouse on a row until the list enters selection mode, then releases. */
async function longPress(page: Page, text: string) {
  const box = (await rowOf(page, text).first().boundingBox())!;
  await page.mouse.move(box.x + 60, box.y + box.height / 2);
  await page.mouse.down();
  await expect(panel(page).locator("[data-todo-selection-bar]")).toBeVisible();
  await page.mouse.up();
}
const selectedTexts = async (page: Page) =>
  (await panel(page).locator('[data-todo-selected="true"] [data-todo-text]').allTextContents()).map((t) => t.replace(/^置顶/, "")).sort();

test("a long press starts selecting todos, and the menu acts on every selected one", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "甲", "乙", "丙");
  await longPress(page, "乙");
  // The click that ends the long press does not toggle the row off again.
  expect(await selectedTexts(page)).toEqual(["乙"]);
  await rowOf(page, "丙").click();
  await expect(panel(page).locator("[data-todo-selection-bar]")).toContainText("已选择 2 项");
  expect(await selectedTexts(page)).toEqual(["丙", "乙"].sort());
  await rowOf(page, "丙").click({ button: "right" });
  await page.locator('[data-todo-action="pin"]').click();
  await expect.poll(() => stored(host.dataDir).filter((t) => t.pinned).map((t) => t.text).sort()).toEqual(["丙", "乙"].sort());
  await expect(panel(page).locator("[data-todo-selection-bar]")).toHaveCount(0);
  await expect(page.locator("[data-todo-menu]")).toHaveCount(0);

  // 全选 takes every shown row, then clears them, staying in selection mode until 取消.
  await longPress(page, "甲");
  const all = panel(page).locator("[data-select-all]");
  await all.click();
  expect(await selectedTexts(page)).toEqual(["丙", "乙", "甲"].sort());
  await expect(all).toHaveText("取消全选");
  await all.click();
  expect(await selectedTexts(page)).toEqual([]);
  await panel(page).locator("[data-todo-selection-exit]").click();
  await expect(panel(page).locator("[data-todo-selected]")).toHaveCount(0);
  // A plain click outside selection mode selects nothing.
  await rowOf(page, "甲").click();
  await expect(panel(page).locator("[data-todo-selection-bar]")).toHaveCount(0);
});

test("dragging on from a long press leaves the selection it began and reorders instead", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "一", "二");
  await expect.poll(async () => texts(page)).toEqual(["二", "一"]);
  const from = (await rowOf(page, "二").boundingBox())!;
  const to = (await rowOf(page, "一").boundingBox())!;
  await page.mouse.move(from.x + 60, from.y + from.height / 2);
  await page.mouse.down();
  await expect(panel(page).locator("[data-todo-selection-bar]")).toBeVisible();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + 60, from.y + ((to.y + to.height - 2 - from.y) * i) / 10);
  await expect(panel(page).locator("[data-todo-selection-bar]")).toHaveCount(0);
  await page.mouse.up();
  await expect.poll(async () => texts(page)).toEqual(["一", "二"]);
  await expect.poll(() => stored(host.dataDir).sort((a, b) => a.manualOrder - b.manualOrder).map((t) => t.text)).toEqual(["一", "二"]);
});

test("deleting a selection that holds a parent and its subtask deletes both, once each", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const deletes: unknown[] = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/__zv/invoke/todos_delete")) deletes.push(r.postDataJSON());
  });
  await addTodos(page, "留着", "装修");
  await addSubtask(page, "装修", "买瓷砖");
  await longPress(page, "买瓷砖");
  await rowOf(page, "装修").first().click();
  expect(await selectedTexts(page)).toEqual(["买瓷砖", "装修"].sort());
  await rowOf(page, "买瓷砖").click({ button: "right" });
  await page.locator('[data-todo-action="delete"]').click();
  await expect.poll(() => stored(host.dataDir).map((t) => t.text)).toEqual(["留着"]);
  expect(deletes).toHaveLength(1);
  await expect(panel(page).locator("[data-todo-selection-bar]")).toHaveCount(0);
});

test("in a narrow tile the menus are sheets, a parent folds by its button and a click edits the todo", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "旅行");
  await addSubtask(page, "旅行", "订机票");
  await panel(page).locator("[data-todo-pin-tile]").click();
  const tile = await openWindow("tile-todo");
  await tile.setViewportSize({ width: 360, height: 640 });

  await rowOf(tile, "旅行").first().click({ button: "right" });
  const sheet = tile.locator("[data-todo-menu]");
  await expect(sheet.locator("[data-todo-action]")).toHaveText(["提醒", "快捷提醒", "移动", "置顶", "子待办", "删除"]);
  await sheet.locator('[data-todo-action="group"]').click();
  const groups = tile.locator("[data-todo-group-menu]");
  await expect(groups).toContainText("移动到分类…");
  await groups.locator('[data-todo-move-group=""]').click();
  await expect(groups).toHaveCount(0);
  // The group chip's menu is a sheet too.
  await tile.locator("[data-todo-new-group]").click();
  await tile.locator("[data-todo-group-field]").fill("出行");
  await tile.locator("[data-todo-group-field]").press("Enter");
  await tile.locator('[data-group-chip="name:出行"]').click({ button: "right" });
  const chipSheet = tile.locator("[data-group-menu]");
  await expect(chipSheet.locator("[data-group-action]")).toHaveText(["编辑标题", "删除该分组"]);
  await chipSheet.locator('[data-group-action="remove"]').click();
  await expect(tile.locator('[data-group-chip="name:出行"]')).toHaveCount(0);

  const parent = rowOf(tile, "旅行").first();
  await expect(rowOf(tile, "订机票").locator("[data-todo-fold]")).toHaveCount(0);
  await expect(parent.locator("[data-todo-fold]")).toHaveAttribute("title", "收起子待办");
  await parent.locator("[data-todo-fold]").click();
  await expect(rowOf(tile, "订机票")).toHaveCount(0);
  await expect(parent.locator("[data-todo-fold]")).toHaveAttribute("title", "展开子待办");

  await parent.click();
  const field = tile.locator("[data-todo-create-input]");
  await expect(field).toHaveValue("旅行");
  await field.fill("去云南旅行");
  await tile.locator("[data-todo-create-done]").click();
  await expect(tile.locator("[data-todo-create]")).toHaveCount(0);
  await expect.poll(() => stored(host.dataDir).map((t) => t.text).sort()).toEqual(["去云南旅行", "订机票"].sort());
});

test("the tile's reminder item opens the picker window, which fits its content and stores the time and rule", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "交房租", "浇花");
  await panel(page).locator("[data-todo-pin-tile]").click();
  const tile = await openWindow("tile-todo");
  await rowOf(tile, "交房租").click({ button: "right" });
  await tile.locator('[data-todo-action="remind"]').click();

  const picker = await openWindow("reminder-picker");
  // The picker closes its window after a choice; this tab stays to be retargeted.
  await picker.route("**/__zv/invoke/window.close", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
  const fits: number[] = [];
  picker.on("request", (r) => {
    if (r.url().endsWith("/__zv/invoke/fit_reminder_picker")) fits.push((r.postDataJSON() as { height: number }).height);
  });
  await picker.setViewportSize({ width: 400, height: 660 });
  const card = picker.locator("[data-reminder-dialog]");
  await expect(card).toContainText("交房租");
  // The window is asked for the card's own height (plus its margins), whatever the window's height.
  await expect.poll(() => fits.length).toBeGreaterThan(0);
  const cardHeight = async () => (await card.boundingBox())!.height;
  await expect.poll(async () => fits.at(-1)).toBe(Math.ceil(await cardHeight()) + 26);
  await picker.setViewportSize({ width: 400, height: 900 });
  await picker.waitForTimeout(300);
  expect(fits.at(-1)).toBe(Math.ceil(await cardHeight()) + 26);

  await card.locator('[data-reminder-shortcut="tomorrow"]').click();
  await card.getByLabel("时").fill("08");
  await card.getByLabel("分").fill("30");
  await card.getByLabel("秒").fill("00");
  await card.locator("[data-reminder-repeat]").click();
  // The picker is a narrow window: the repeat menu is a sheet with its own wording.
  const menu = picker.locator('[data-reminder-repeat-menu="sheet"]');
  await expect(menu).toContainText("天重复");
  await menu.locator('[data-repeat-option="daily"]').click();
  await card.locator("[data-reminder-confirm]").click();

  const expected = await picker.evaluate(() => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    d.setHours(8, 30, 0, 0);
    return d.getTime();
  });
  await expect
    .poll(() => {
      const todo = stored(host.dataDir).find((t) => t.text === "交房租");
      return todo && [Date.parse(todo.remindAt ?? ""), todo.remindRepeat];
    })
    .toEqual([expected, "daily"]);

  // A todo that is gone meanwhile offers only 关闭.
  await invokeFromPage(page, "open_reminder_picker", { todoId: "no-such-todo" });
  await expect(picker.locator("[data-reminder-picker-gone]")).toContainText("这条待办已经不在了");
});

test("Enter pressed twice, or Enter then 完成, while the add is on its way stores the todo once", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  // The host answers slowly, as a busy disk does.
  await page.route("**/__zv/invoke/todos_add", async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  await panel(page).locator("[data-todo-new]").click();
  const field = panel(page).locator("[data-todo-create-input]");
  await field.fill("交水费");
  await field.press("Enter");
  await field.press("Enter");
  await expect(rowOf(page, "交水费")).toHaveCount(1);
  await expect(field).toHaveValue("");
  await field.fill("取快递");
  await field.press("Enter");
  await panel(page).locator("[data-todo-create-done]").click();
  await expect(panel(page).locator("[data-todo-create]")).toHaveCount(0);
  await expect(rowOf(page, "取快递")).toHaveCount(1);
  await page.waitForTimeout(800);
  expect(stored(host.dataDir).map((t) => t.text).sort()).toEqual(["交水费", "取快递"].sort());
});

test("editing a todo's text in the compact layout keeps its fired reminder and its repeat, and the new todo's draft", async ({ host, context }) => {
  const main = await openView(host, context, "");
  const today = await main.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });
  const add = async (text: string, request: Record<string, unknown>) => {
    const id = ((await invokeFromPage(main, "todos_add", { text, parentId: null, date: today })).body as { id: string }).id;
    await invokeFromPage(main, "todos_update", { id, request });
    return id;
  };
  const remindAt = new Date(Date.now() - 3_600_000).toISOString();
  const bill = await add("交电费", { remindAt, remindRepeat: "monthly" });
  await invokeFromPage(main, "todos_update", { id: bill, request: { remindFiredAt: remindAt } });
  const words = await add("背单词", { remindRepeat: "daily" });

  const tile = await openView(host, context, "view=tile&todo=1");
  await tile.setViewportSize({ width: 360, height: 640 });
  await panel(tile).locator("[data-todo-new]").click();
  const field = panel(tile).locator("[data-todo-create-input]");
  await field.fill("草稿待办");
  // A press outside the card closes it; the draft waits for the next new todo.
  await tile.mouse.click(180, 560);
  await expect(panel(tile).locator("[data-todo-create]")).toHaveCount(0);
  for (const [text, edited] of [["交电费", "交电费和水费"], ["背单词", "背单词三十个"]]) {
    await rowOf(tile, text).click();
    await expect(field).toHaveValue(text);
    await field.fill(edited);
    await panel(tile).locator("[data-todo-create-done]").click();
    await expect(panel(tile).locator("[data-todo-create]")).toHaveCount(0);
    await expect.poll(() => stored(host.dataDir).map((t) => t.text).sort()).toContain(edited);
  }
  expect(stored(host.dataDir).find((t) => t.id === bill)).toMatchObject({ remindAt, remindFiredAt: remindAt, remindRepeat: "monthly" });
  expect(stored(host.dataDir).find((t) => t.id === words)).toMatchObject({ remindAt: null, remindRepeat: "daily" });
  await panel(tile).locator("[data-todo-new]").click();
  await expect(field).toHaveValue("草稿待办");
});

// Every label of the todo header reads whole: on one line and not cut off, in the tile at
// its default width and in the main window's side panel at its default width, in every
// language.
test("the todo header's labels read whole at the tile's and the side panel's default widths, in every language", async ({
  host,
  browser,
}) => {
  const views = [
    { query: "view=tile&todo=1", viewport: { width: 260, height: 420 } },
    { query: "", viewport: { width: 1180, height: 760 } },
  ];
  for (const { query, viewport } of views) {
    const context = await browser.newContext({ viewport });
    for (const locale of ["zh-CN", "en-US", "zh-HK"]) {
      const page = await openView(host, context, query);
      await saveSettings(page, { locale });
      await page.reload();
      const header = page.locator("[data-todo-header]");
      await header.waitFor();
      const labels = header.locator("span, button:not(:has(svg))");
      const count = await labels.count();
      expect(count).toBeGreaterThan(2);
      for (let i = 0; i < count; i++) {
        const label = labels.nth(i);
        const text = ((await label.textContent()) ?? "").trim();
        if (!text) continue;
        const shape = await label.evaluate((el) => {
          const style = getComputedStyle(el);
          const line = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.5;
          const box = el.getBoundingClientRect();
          const pad = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
          return { lines: Math.round((box.height - pad) / line), cut: el.scrollWidth > el.clientWidth };
        });
        expect(shape, `${query || "main"} ${locale}: "${text}"`).toEqual({ lines: 1, cut: false });
      }
      // The title with the buttons, or the title above one row of buttons.
      const rows = await header.evaluate((el) => {
        const boxes = [...el.querySelectorAll("button:not(:has(svg))")].map((b) => b.getBoundingClientRect());
        const title = el.querySelector("span")!.getBoundingClientRect();
        const besideTitle = boxes.some((b) => b.top < title.bottom && b.bottom > title.top);
        return new Set(boxes.map((b) => Math.round(b.top))).size + (besideTitle ? 0 : 1);
      });
      expect(rows, `${query || "main"} ${locale}: rows`).toBeLessThanOrEqual(2);
      await page.close();
    }
    await context.close();
  }
});

test("completing a monthly todo of the 31st three times in turn makes each next instance a month after the one completed", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const added = await invokeFromPage(page, "todos_add", { text: "交房租", parentId: null, date: "2027-01-31" });
  const id = (added.body as { id: string }).id;
  await invokeFromPage(page, "todos_update", { id, request: { remindRepeat: "monthly" } });
  // Each instance is stored with its date first and its rule a moment after.
  const open = () => stored(host.dataDir).filter((t) => t.text === "交房租" && !t.done).map((t) => [t.date, t.remindRepeat]);
  for (const [done, next] of [["2027-01-31", "2027-02-28"], ["2027-02-28", "2027-03-28"], ["2027-03-28", "2027-04-28"]]) {
    await expect.poll(open).toEqual([[done, "monthly"]]);
    await expect(rowOf(page, "交房租")).toHaveCount(1);
    await rowOf(page, "交房租").locator("[data-todo-check]").click();
    await expect.poll(open).toEqual([[next, "monthly"]]);
  }
  expect(stored(host.dataDir).filter((t) => t.text === "交房租" && t.done).map((t) => t.date).sort()).toEqual(["2027-01-31", "2027-02-28", "2027-03-28"]);
});

test("the repeat menu of a todo that has a reminder shows every choice over the dialog, 4 px below its button", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "交房租");
  const id = stored(host.dataDir).find((t) => t.text === "交房租")!.id;
  await invokeFromPage(page, "todos_update", { id, request: { remindAt: "2030-01-31T01:00:00Z", remindRepeat: "weekly" } });
  await expect(rowOf(page, "交房租").locator("[data-todo-reminder]")).toBeVisible();
  await rowOf(page, "交房租").click({ button: "right" });
  await page.locator('[data-todo-action="remind"]').click();
  // With a time the calendar starts closed, so the card is short.
  await page.locator("[data-reminder-repeat]").click();
  await expect(page.locator('[data-reminder-repeat-menu="popup"]')).toBeVisible();
  const place = await page.evaluate(() => {
    const reachable = [...document.querySelectorAll("[data-repeat-option], [data-repeat-custom], [data-repeat-custom-confirm]")].map((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== null && (hit === el || el.contains(hit));
    });
    const button = document.querySelector("[data-reminder-repeat]")!.getBoundingClientRect();
    const menu = document.querySelector("[data-reminder-repeat-menu]")!.getBoundingClientRect();
    return { reachable, gap: Math.round(menu.top - button.bottom), rightEdge: Math.round(menu.right - button.right) };
  });
  expect(place).toEqual({ reachable: [true, true, true, true, true, true, true, true], gap: 4, rightEdge: 0 });
  await page.locator('[data-repeat-option="monthly"]').click();
  await expect(page.locator("[data-reminder-repeat]")).toHaveText("每月");
});

test("clicking the quick reminder's switch text turns repeating on and leaves the hour field focused and selected", async ({ openWindow }) => {
  const page = await openWindow("main");
  await addTodos(page, "浇花");
  await rowOf(page, "浇花").click({ button: "right" });
  await page.locator('[data-todo-action="quick"]').click();
  const dialog = page.locator("[data-quick-reminder]");
  await dialog.locator('[data-quick-field="minute"]').click();
  await dialog.getByText("重复提醒", { exact: true }).click();
  await expect(dialog.locator("[data-quick-repeat]")).toBeChecked();
  await expect(dialog.locator('[data-quick-field="hour"]')).toBeFocused();
  await page.keyboard.type("2");
  await expect(dialog.locator('[data-quick-field="hour"]')).toHaveValue("2");
  // A second click on the text turns it off again.
  await dialog.getByText("重复提醒", { exact: true }).click();
  await expect(dialog.locator("[data-quick-repeat]")).not.toBeChecked();
});

test("a click into a quick reminder field selects it, so the digits typed replace its value", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  // The desktop's WebKit, unlike Chromium, puts the caret where the button is released in a field
  // that the press focused, unless the page prevents the release's default: do the same here.
  await page.evaluate(() => {
    let focusedByPress: HTMLInputElement | null = null;
    document.addEventListener("mousedown", (e) => {
      focusedByPress = e.target instanceof HTMLInputElement && document.activeElement !== e.target ? e.target : null;
    }, true);
    window.addEventListener("mouseup", (e) => {
      const field = focusedByPress;
      focusedByPress = null;
      if (!field || e.defaultPrevented) return;
      const middle = Math.floor(field.value.length / 2);
      field.setSelectionRange(middle, middle);
    });
  });
  await addTodos(page, "取快递");
  await rowOf(page, "取快递").click({ button: "right" });
  await page.locator('[data-todo-action="quick"]').click();
  const dialog = page.locator("[data-quick-reminder]");
  // A click in the middle of "30" and in the middle of "00", as a user aims.
  await dialog.locator('[data-quick-field="minute"]').click();
  await page.keyboard.type("5");
  await expect(dialog.locator('[data-quick-field="minute"]')).toHaveValue("5");
  await dialog.locator('[data-quick-field="second"]').click();
  await page.keyboard.type("20");
  await expect(dialog.locator('[data-quick-field="second"]')).toHaveValue("20");
  const before = Date.now();
  await dialog.locator("[data-quick-confirm]").click();
  await expect.poll(() => stored(host.dataDir).find((t) => t.text === "取快递")?.remindAt ?? null).not.toBeNull();
  const offset = Date.parse(stored(host.dataDir).find((t) => t.text === "取快递")!.remindAt!) - before;
  expect(offset).toBeGreaterThanOrEqual(320_000 - 1000);
  expect(offset).toBeLessThan(320_000 + 10_000);
});

test.describe("against the page's clock", () => {
  test.use({ timezoneId: "Europe/Berlin" });

  test("a reminder whose todo a sync deletes, or whose repeat it clears, just before its time stays quiet", async ({ host, openWindow, context }) => {
    await context.clock.install();
    const page = await openWindow("main");
    await expect(panel(page)).toBeVisible();
    // From here the page's time and timers move only as the test moves them, a second at a time.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const shown: unknown[] = [];
    let lists = 0;
    page.on("request", (r) => {
      if (r.url().endsWith("/__zv/invoke/reminder_popup_show")) shown.push(r.postDataJSON());
    });
    page.on("response", (r) => {
      if (r.url().endsWith("/__zv/invoke/todos_list")) lists++;
    });
    const pass = async (seconds: number) => {
      for (let i = 0; i < seconds; i++) {
        await page.clock.runFor(1000);
        await page.waitForTimeout(150);
      }
    };
    await pass(2);
    const add = async (text: string) => ((await invokeFromPage(page, "todos_add", { text, parentId: null, date: null })).body as { id: string }).id;
    const [gone, cleared] = [await add("退掉的会"), await add("不再提醒")];
    const at = new Date((await page.evaluate(() => Date.now())) + 7000).toISOString();
    await invokeFromPage(page, "todos_update", { id: gone, request: { remindAt: at } });
    await invokeFromPage(page, "todos_update", { id: cleared, request: { remindAt: at, remindRepeat: "every:600" } });
    await page.waitForTimeout(500); // the panel's own reloads
    lists = 0;
    await pass(5);
    await expect.poll(() => lists).toBeGreaterThan(0); // the scheduler's poll has seen both reminders
    // Another device's changes arrive by sync 2 s before the reminders' time.
    const file = path.join(host.dataDir, "todos.json");
    const now = new Date().toISOString();
    const todos = (JSON.parse(readFileSync(file, "utf8")) as { todos: StoredTodo[] }).todos.map((t) =>
      t.id === gone ? { ...t, deletedAt: now, updatedAt: now } : t.id === cleared ? { ...t, remindAt: null, remindRepeat: "none", updatedAt: now } : t,
    );
    writeFileSync(`${file}.sync`, `${JSON.stringify({ todos }, null, 2)}\n`);
    renameSync(`${file}.sync`, file);
    await pass(4);
    await page.waitForTimeout(500);
    expect(shown).toEqual([]);
    expect(stored(host.dataDir).find((t) => t.id === cleared)).toMatchObject({ remindAt: null, remindRepeat: "none" });
  });

  test("after a suspend across midnight the today group shows the new day's todos", async ({ openWindow, context }) => {
    // 22:00 in Berlin; then the machine sleeps until 07:30, its timers stopped meanwhile.
    await context.clock.install({ time: new Date("2026-03-05T21:00:00Z") });
    await context.addInitScript(() => localStorage.setItem("zindle:todo-group-filter:v1", JSON.stringify("__today__")));
    const page = await openWindow("main");
    await invokeFromPage(page, "todos_add", { text: "早上交报告", parentId: null, date: "2026-03-06" });
    await invokeFromPage(page, "todos_add", { text: "今晚倒垃圾", parentId: null, date: "2026-03-05" });
    await expect.poll(() => texts(page)).toEqual(["今晚倒垃圾"]);
    await page.clock.setSystemTime(new Date("2026-03-06T06:30:00Z"));
    await page.clock.runFor(20_000);
    // Yesterday's open todo stays, as overdue.
    await expect.poll(() => texts(page)).toEqual(["今晚倒垃圾", "早上交报告"]);
  });
});

// The todo tile, its frame, its panel and its layer menu open, shows the same texts in
// every language: none of them has a translation.
test("the todo tile and its layer menu read the same in every language", async ({ host, browser }) => {
  const context = await browser.newContext({ viewport: { width: 260, height: 420 } });
  const page = await openView(host, context, "view=tile&todo=1");
  const shownIn: Record<string, string[]> = {};
  for (const locale of ["en-US", "zh-HK", "zh-CN"]) {
    await saveSettings(page, { locale });
    await page.reload();
    await page.locator("[data-todo-header]").waitFor();
    await page.locator("[data-tile-layer-toggle]").click();
    await page.locator("[data-tile-layer-menu]").waitFor();
    shownIn[locale] = await page.evaluate(() => {
      const texts: string[] = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.nodeValue?.trim()) texts.push(node.nodeValue.trim());
      for (const el of document.body.querySelectorAll("*"))
        for (const name of ["title", "aria-label", "placeholder"]) {
          const value = el.getAttribute(name);
          if (value) texts.push(value);
        }
      return texts;
    });
    const options = await page.locator("[data-tile-layer-option]").allInnerTexts();
    expect(options.map((o) => o.replace("✓", "").trim()), locale).toEqual(["置于底层", "置于顶层", "默认"]);
    for (const text of ["收成胶囊", "图层排列", "取消钉屏", "待办", "新建待办"]) expect(shownIn[locale], `${locale}: ${text}`).toContain(text);
  }
  expect(shownIn["en-US"]).toEqual(shownIn["zh-CN"]);
  expect(shownIn["zh-HK"]).toEqual(shownIn["zh-CN"]);
  await context.close();
});
