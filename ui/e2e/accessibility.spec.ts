// The calendar, the todo panel and the settings panel against the real host, read as a
// screen reader reads them: every control has a name that is not just a glyph, and the
// calendar and the todo panel can be used from the keyboard.
import type { Locator, Page } from "@playwright/test";
import { expect, invokeFromPage, openView, test } from "./fixtures/host";

const CONTROLS = "button|checkbox|switch|slider|textbox|combobox|menuitem|menuitemradio|radio|gridcell|searchbox|spinbutton";
const GLYPH = "[«‹›»×▦⌕◌□✓]";

/** The lines of the accessibility snapshot naming a control without a name, or by a glyph alone. */
async function unnamed(scope: Locator): Promise<string[]> {
  const snapshot = await scope.ariaSnapshot();
  const bare = new RegExp(String.raw`^\s*- (?:${CONTROLS})(?:\s*\[[^\]]*\])*\s*(?::.*)?$`);
  const glyph = new RegExp(String.raw`^\s*- (?:${CONTROLS}) "${GLYPH}"`);
  return snapshot.split("\n").filter((line) => bare.test(line) || glyph.test(line));
}

const todayKey = (page: Page) =>
  page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  });

/**
 * Moves the focus from `day` a day or a week away with an arrow and back with the
 * opposite one: forward first when `day` is within the first step of the days shown
 * (the grid's first row, the year's first day), else backward, so that both moves
 * stay among the days shown whatever the date.
 */
async function awayAndBack(page: Page, day: Locator, step: 1 | 7): Promise<void> {
  const index = await day.evaluate((el) => Array.from(document.querySelectorAll("[data-calendar-cell]")).indexOf(el));
  const [forward, backward] = step === 7 ? ["ArrowDown", "ArrowUp"] : ["ArrowRight", "ArrowLeft"];
  const [away, back] = index < step ? [forward, backward] : [backward, forward];
  await page.keyboard.press(away);
  await expect(day).not.toBeFocused();
  await page.keyboard.press(back);
  await expect(day).toBeFocused();
}

test("the calendar names its controls and is walked with the arrows, Enter and Escape", async ({ host, context }) => {
  const calendar = await openView(host, context, "view=calendar");
  const today = await todayKey(calendar);
  expect((await invokeFromPage(calendar, "todos_add", { text: "看牙", parentId: null, date: today })).status).toBe(200);
  const bar = calendar.getByRole("button", { name: "看牙" });
  await expect(bar).toBeVisible({ timeout: 10_000 });
  const grid = calendar.getByRole("grid");
  await expect(grid.getByRole("row")).toHaveCount(5);
  await expect(grid.getByRole("gridcell")).toHaveCount(35);
  for (const name of ["上一年", "上一月", "下一月", "下一年", "切换视图", "搜索"]) await expect(calendar.getByRole("button", { name, exact: true })).toBeVisible();
  expect(await unnamed(calendar.locator("body"))).toEqual([]);

  const cell = (key: string) => calendar.locator(`[data-calendar-day="${key}"]`);
  await cell(today).focus();
  await awayAndBack(calendar, cell(today), 7);
  await calendar.keyboard.press("Enter");
  const detail = calendar.getByRole("dialog");
  await expect(detail).toHaveAttribute("data-calendar-detail", today);
  expect(await unnamed(detail)).toEqual([]);
  await calendar.keyboard.press("Escape");
  await expect(detail).toHaveCount(0);
  await expect(cell(today)).toBeFocused();
});

test("the two-week and year views name their controls and are walked with the arrows, Enter and Escape", async ({ host, context }) => {
  const calendar = await openView(host, context, "view=calendar");
  const today = await todayKey(calendar);
  expect((await invokeFromPage(calendar, "todos_add", { text: "看牙", parentId: null, date: today })).status).toBe(200);
  await expect(calendar.getByRole("button", { name: "看牙" })).toBeVisible({ timeout: 10_000 });

  // The view menu from the keyboard: Enter opens it on its first entry, the two weeks.
  const toggle = calendar.getByRole("button", { name: "切换视图", exact: true });
  await toggle.focus();
  await calendar.keyboard.press("Enter");
  const menu = calendar.getByRole("menu", { name: "切换视图" });
  await expect(menu.getByRole("menuitemradio", { name: "周视图" })).toBeFocused();
  expect(await unnamed(menu)).toEqual([]);
  await calendar.keyboard.press("Enter");
  await expect(calendar.locator('[data-calendar-view="week"]')).toBeVisible();

  const weeks = calendar.getByRole("grid");
  await expect(weeks.getByRole("row")).toHaveCount(2);
  await expect(weeks.getByRole("gridcell")).toHaveCount(14);
  for (const name of ["上两周", "下两周"]) await expect(calendar.getByRole("button", { name, exact: true })).toBeVisible();
  expect(await unnamed(calendar.locator("body"))).toEqual([]);
  const cell = (key: string) => calendar.locator(`[data-calendar-day="${key}"]`);
  await expect(cell(today)).toHaveAccessibleName(/看牙/);
  await cell(today).focus();
  await awayAndBack(calendar, cell(today), 7);
  await calendar.keyboard.press("Enter");
  const detail = calendar.getByRole("dialog");
  await expect(detail).toHaveAttribute("data-calendar-detail", today);
  expect(await unnamed(detail)).toEqual([]);
  await calendar.keyboard.press("Escape");
  await expect(detail).toHaveCount(0);
  await expect(cell(today)).toBeFocused();

  await toggle.focus();
  await calendar.keyboard.press("Enter");
  await calendar.keyboard.press("End");
  await expect(menu.getByRole("menuitemradio", { name: "年视图" })).toBeFocused();
  await calendar.keyboard.press("Enter");
  await expect(calendar.getByRole("grid")).toHaveCount(12);
  expect(await unnamed(calendar.locator("body"))).toEqual([]);
  const day = calendar.locator(`[data-calendar-year-day="${today}"]`);
  await expect(day).toHaveAccessibleName(/有 1 条待办/);
  await day.focus();
  await awayAndBack(calendar, day, 1);
  await calendar.keyboard.press("Enter");
  await expect(calendar.locator('[data-calendar-view="month"]')).toBeVisible();
  await expect(cell(today)).toBeFocused();
});

test("the todo panel names its controls and its menu, edit and quick-create card answer the keyboard", async ({ openWindow }) => {
  const page = await openWindow("main");
  const panel = page.locator("[data-todo-panel]");
  await panel.getByRole("button", { name: "新建待办" }).click();
  const field = panel.locator("[data-todo-create-input]");
  await field.fill("交房租");
  await field.press("Enter");
  const row = panel.locator("[data-todo-id]", { hasText: "交房租" });
  await expect(row).toBeVisible();
  expect(await unnamed(panel)).toEqual([]);
  await field.press("Escape");
  await expect(panel.locator("[data-todo-create]")).toHaveCount(0);

  const box = panel.getByRole("checkbox", { name: "交房租" });
  await expect(box).toHaveAttribute("aria-checked", "false");

  await row.focus();
  await page.keyboard.press("Shift+F10");
  const menu = page.getByRole("menu");
  await expect(menu).toBeVisible();
  await expect(menu.getByRole("menuitem").first()).toBeFocused();
  expect(await unnamed(menu)).toEqual([]);
  await page.keyboard.press("Escape");
  await expect(menu).toHaveCount(0);
  await expect(row).toBeFocused();

  await page.keyboard.press("F2");
  const edit = row.locator("[data-todo-edit]");
  await expect(edit).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(edit).toHaveCount(0);
  expect(await unnamed(panel)).toEqual([]);
});

test("the settings panel names its sliders and shortcut fields, and a switch reached by Tab shows a ring", async ({ openWindow }) => {
  const page = await openWindow("main");
  await page.getByTitle("账号", { exact: true }).click();
  await page.locator("[data-account-settings]").click();
  const settings = page.locator("[data-settings-panel]");
  await expect(settings).toBeVisible();
  await expect(settings.getByRole("slider", { name: "编辑器字号" })).toBeVisible();
  await expect(settings.getByRole("slider", { name: "行间距" })).toBeVisible();
  expect(await unnamed(settings)).toEqual([]);

  const input = settings.locator('[data-setting="autostart"] input');
  const track = settings.locator('[data-setting="autostart"] input + span');
  await expect(track).toHaveCSS("box-shadow", "none");
  await input.focus();
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  await expect(input).toBeFocused();
  await expect(track).not.toHaveCSS("box-shadow", "none");
});
