// The calendar and its todo editor against the real host, each view loaded in a
// tab of the main window (the window commands that open them stand apart).
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { expect, invokeFromPage, openView, test, type Host, saveSettings } from "./fixtures/host";

interface StoredTodo {
  id: string;
  text: string;
  parentId: string | null;
  date: string | null;
  endDate: string | null;
  color: string | null;
  done: boolean;
  remindAt: string | null;
  remindFiredAt?: string;
  remindRepeat: string;
  deletedAt?: string;
}

const stored = (host: Host): StoredTodo[] => {
  const file = path.join(host.dataDir, "todos.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as { todos: StoredTodo[] }).todos.filter((t) => !t.deletedAt) : [];
};

/** Keeps the tab's own window open when a view closes itself, and counts the invokes of each command. */
async function keepWindow(page: Page): Promise<Map<string, number>> {
  const calls = new Map<string, number>();
  page.on("request", (r) => {
    const m = /\/__zv\/invoke\/([^/?]+)/.exec(r.url());
    if (m) calls.set(m[1], (calls.get(m[1]) ?? 0) + 1);
  });
  await page.route("**/__zv/invoke/window.close", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "null" }));
  return calls;
}

/** Shows the month through the title's month picker ("YYYY-MM"). */
async function showMonth(page: Page, month: string) {
  const [year, m] = month.split("-").map(Number);
  await page.locator("[data-calendar-title]").click();
  const picker = page.locator("[data-calendar-month-picker]");
  const shownYear = picker.locator("[data-month-picker-shown]");
  for (let i = 0; i < 50 && Number(await shownYear.getAttribute("data-month-picker-shown")) !== year; i++) {
    const shown = Number(await shownYear.getAttribute("data-month-picker-shown"));
    await picker.locator(`[data-month-picker-year="${shown > year ? -1 : 1}"]`).click();
  }
  await picker.locator(`[data-month-picker-month="${m}"]`).click();
  await picker.locator("[data-month-picker-jump]").click();
  await expect(page.locator("[data-calendar-month]")).toHaveAttribute("data-calendar-month", month);
  await expect(page.locator('[data-calendar-period="idle"]')).toHaveCount(1);
}

test("a range created in the editor shows in the month grid, and dragging it keeps its length", async ({ host, context }) => {
  const editor = await openView(host, context, "view=todo-editor&date=2026-03-03&endDate=2026-03-06");
  await keepWindow(editor);
  await editor.locator("[data-editor-text]").fill("出差");
  await editor.locator('[data-editor-color="#3b82f6"]').click();
  await editor.locator("[data-editor-add-subtask]").click();
  await editor.locator("[data-editor-subtask]").fill("订酒店");
  await editor.waitForTimeout(700);
  await editor.locator("[data-editor-save]").click();
  await expect.poll(() => stored(host).length).toBe(2);
  const parent = stored(host).find((t) => t.text === "出差")!;
  expect(parent).toMatchObject({ date: "2026-03-03", endDate: "2026-03-06", color: "#3b82f6" });
  expect(stored(host).find((t) => t.text === "订酒店")).toMatchObject({ parentId: parent.id, date: "2026-03-03" });

  const calendar = await openView(host, context, "view=calendar");
  await showMonth(calendar, "2026-03");
  for (const day of ["2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"]) {
    await expect(calendar.locator(`[data-calendar-day="${day}"] [data-calendar-bar="${parent.id}"]`), day).toHaveCount(1);
  }
  await expect(calendar.locator(`[data-calendar-day="2026-03-07"] [data-calendar-bar="${parent.id}"]`)).toHaveCount(0);
  await expect(calendar.locator('[data-calendar-day="2026-03-04"]')).toContainText("订酒店");
  await expect(calendar.locator('[data-calendar-day="2026-03-05"] [data-calendar-label]')).toHaveText("惊蛰");

  const bar = await calendar.locator(`[data-calendar-day="2026-03-03"] [data-calendar-bar="${parent.id}"]`).boundingBox();
  const target = await calendar.locator('[data-calendar-day="2026-03-10"]').boundingBox();
  await calendar.mouse.move(bar!.x + 5, bar!.y + 5);
  await calendar.mouse.down();
  await calendar.mouse.move(target!.x + 20, target!.y + 40, { steps: 8 });
  await calendar.mouse.up();
  await expect.poll(() => stored(host).find((t) => t.id === parent.id)).toMatchObject({ date: "2026-03-10", endDate: "2026-03-13" });
  await expect(calendar.locator(`[data-calendar-day="2026-03-13"] [data-calendar-bar="${parent.id}"]`)).toHaveCount(1);
});

test("editing from the calendar keeps the todo when reading the todos fails", async ({ host, context }) => {
  const first = await openView(host, context, "view=todo-editor&date=2026-03-03");
  await keepWindow(first);
  await first.locator("[data-editor-text]").fill("写总结");
  await first.waitForTimeout(700);
  await first.locator("[data-editor-save]").click();
  await expect.poll(() => stored(host).length).toBe(1);
  const id = stored(host)[0].id;

  const editor = await context.newPage();
  const calls = await keepWindow(editor);
  let failing = true;
  await editor.route("**/__zv/invoke/todos_list", (route) =>
    failing ? route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ code: "io", message: "磁盘读取失败" }) }) : route.continue(),
  );
  await editor.goto(await host.waitForWindow("main"));
  await editor.waitForFunction(() => sessionStorage.getItem("zv-window-token") !== null);
  await editor.goto(`${host.origin}/index.html?view=todo-editor&date=2026-03-03&todoId=${id}`);
  await expect(editor.locator("[data-todo-editor-error]")).toContainText("磁盘读取失败");
  await expect(editor.locator("[data-editor-text]")).toHaveCount(0);
  failing = false;
  await editor.locator("[data-todo-editor-retry]").click();
  await expect(editor.locator("[data-editor-text]")).toHaveValue("写总结");
  await editor.locator("[data-editor-text]").fill("写年度总结");
  await editor.waitForTimeout(700);
  await editor.locator("[data-editor-save]").click();
  await expect.poll(() => stored(host).map((t) => [t.id, t.text])).toEqual([[id, "写年度总结"]]);
  expect(calls.get("todos_add") ?? 0).toBe(0);
});

test("a range selected in the calendar window opens the editor window on it, and the saved todo shows there", async ({ host, openWindow }) => {
  const main = await openWindow("main");
  await main.locator("[data-calendar-button]").click();
  const calendar = await openWindow("tile-calendar");
  await showMonth(calendar, "2026-03");
  const from = await calendar.locator('[data-calendar-day="2026-03-03"]').boundingBox();
  const to = await calendar.locator('[data-calendar-day="2026-03-06"]').boundingBox();
  await calendar.mouse.move(from!.x + 30, from!.y + 50);
  await calendar.mouse.down();
  await calendar.mouse.move(to!.x + 30, to!.y + 50, { steps: 6 });
  await calendar.mouse.up();
  await calendar.mouse.click(5, 5); // the day detail opened by the selection closes on its overlay
  await calendar.locator('[data-calendar-day="2026-03-05"]').click({ button: "right" });
  await calendar.locator('[data-calendar-action="create"]').click();

  const address = await host.waitForWindow("calendar-todo-editor");
  const editor = await openWindow("calendar-todo-editor");
  expect(decodeURIComponent(await editor.evaluate(() => location.search))).toBe("?view=todo-editor&date=2026-03-03&endDate=2026-03-06");
  expect(address).toBeTruthy();
  await editor.locator("[data-editor-text]").fill("春季发布");
  await editor.waitForTimeout(700);
  await editor.locator("[data-editor-save]").click();
  await expect.poll(() => stored(host).map((t) => [t.text, t.date, t.endDate])).toEqual([["春季发布", "2026-03-03", "2026-03-06"]]);
  const id = stored(host)[0].id;
  for (const day of ["2026-03-03", "2026-03-06"]) {
    await expect(calendar.locator(`[data-calendar-day="${day}"] [data-calendar-bar="${id}"]`)).toHaveCount(1);
  }
});

test("the title's month picker jumps to a month's 1st; a step asked for during the slide is ignored", async ({ host, context }) => {
  const calendar = await openView(host, context, "view=calendar");
  await showMonth(calendar, "2025-11");
  await expect(calendar.locator("[data-calendar-title]")).toHaveText("2025.11.01");
  await expect(calendar.locator("[data-calendar-month-picker]")).toHaveCount(0);
  // "取消" leaves the month as it was.
  await calendar.locator("[data-calendar-title]").click();
  await calendar.locator('[data-month-picker-month="2"]').click();
  await calendar.getByRole("button", { name: "取消" }).click();
  await expect(calendar.locator("[data-calendar-month]")).toHaveAttribute("data-calendar-month", "2025-11");

  // Two steps 50 ms apart: the second arrives while the first slides and is dropped.
  const twice = (title: string) =>
    calendar.evaluate(
      (t) =>
        new Promise<void>((done) => {
          const button = () => document.querySelector<HTMLButtonElement>(`button[title="${t}"]`)!;
          button().click();
          setTimeout(() => {
            button().click();
            done();
          }, 50);
        }),
      title,
    );
  await twice("下一月");
  await expect(calendar.locator("[data-calendar-month]")).toHaveAttribute("data-calendar-month", "2025-12");
  await expect(calendar.locator('[data-calendar-period="idle"]')).toHaveCount(1);
  await expect(calendar.locator("[data-calendar-month]")).toHaveAttribute("data-calendar-month", "2025-12");
  // Without motion there is no slide, so both steps count.
  await calendar.emulateMedia({ reducedMotion: "reduce" });
  await twice("下一月");
  await expect(calendar.locator("[data-calendar-month]")).toHaveAttribute("data-calendar-month", "2026-02");
  await expect(calendar.locator("[data-calendar-title]")).toHaveText("2026.02.01");
  // "今" comes back to today's month with today selected.
  await calendar.emulateMedia({ reducedMotion: "no-preference" });
  const today = await calendar.evaluate(() => {
    const d = new Date();
    return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, "0"), String(d.getDate()).padStart(2, "0")];
  });
  await calendar.getByTitle("回到今天").click();
  await expect(calendar.locator("[data-calendar-month]")).toHaveAttribute("data-calendar-month", `${today[0]}-${today[1]}`);
  await expect(calendar.locator("[data-calendar-title]")).toHaveText(today.join("."));
});

/** A todo made through the host's own commands; `request` is sent once it exists. */
async function storedTodo(page: Page, text: string, date: string, request: Record<string, unknown> = {}): Promise<string> {
  const added = await invokeFromPage(page, "todos_add", { text, parentId: null, date });
  const id = (added.body as { id: string }).id;
  if (Object.keys(request).length > 0) expect((await invokeFromPage(page, "todos_update", { id, request })).status).toBe(200);
  return id;
}

test("editing a todo's text in the editor leaves a reminder that already fired as it was; changing its time puts it on the todo's day", async ({ host, context }) => {
  const page = await openView(host, context, "");
  // The reminder is on another day than the todo's start, and has fired.
  const remindAt = "2026-03-05T01:02:03.456Z";
  const id = await storedTodo(page, "交周报", "2026-03-03", { remindAt, remindRepeat: "weekly" });
  await invokeFromPage(page, "todos_update", { id, request: { remindFiredAt: remindAt } });

  const editor = await openView(host, context, `view=todo-editor&date=2026-03-03&todoId=${id}`);
  await keepWindow(editor);
  await expect(editor.locator("[data-editor-text]")).toHaveValue("交周报");
  await editor.locator("[data-editor-text]").fill("交周报和月报");
  await editor.waitForTimeout(700);
  await editor.locator("[data-editor-save]").click();
  await expect.poll(() => stored(host).find((t) => t.id === id)?.text).toBe("交周报和月报");
  expect(stored(host).find((t) => t.id === id)).toMatchObject({ remindAt, remindFiredAt: remindAt, remindRepeat: "weekly" });

  const again = await openView(host, context, `view=todo-editor&date=2026-03-03&todoId=${id}`);
  await keepWindow(again);
  const minute = again.locator('[data-editor-time="m"]');
  await minute.fill(String((new Date(remindAt).getMinutes() + 1) % 60));
  await again.waitForTimeout(700);
  await again.locator("[data-editor-save]").click();
  await expect.poll(() => stored(host).find((t) => t.id === id)?.remindAt).not.toBe(remindAt);
  const after = stored(host).find((t) => t.id === id)!;
  const [before, now] = [new Date(remindAt), new Date(after.remindAt!)];
  // The form shows the todo's date and the time alone: the time entered is on that date.
  expect([now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), now.getMinutes() % 60]).toEqual([
    2026,
    2,
    3,
    before.getHours(),
    (before.getMinutes() + 1) % 60,
  ]);
  expect(after.remindFiredAt).toBeUndefined();
});

test("Escape in the editor's date picker closes the picker and keeps the form with what was typed", async ({ host, context }) => {
  const editor = await openView(host, context, "view=todo-editor&date=2026-03-03");
  const calls = await keepWindow(editor);
  await editor.locator("[data-editor-text]").fill("看牙医");
  await editor.locator("[data-editor-start]").click();
  await expect(editor.locator("[data-date-picker]")).toBeVisible();
  await editor.keyboard.press("Escape");
  await expect(editor.locator("[data-date-picker]")).toHaveCount(0);
  await expect(editor.locator("[data-editor-text]")).toHaveValue("看牙医");
  await editor.waitForTimeout(300);
  expect(calls.get("window.close")).toBeUndefined();
  // Outside the picker, Escape still cancels the form.
  await editor.keyboard.press("Escape");
  await expect.poll(() => calls.get("window.close")).toBe(1);
});

test("a double click on a calendar bar opens the editor and leaves the todo open", async ({ host, context }) => {
  const page = await openView(host, context, "");
  const id = await storedTodo(page, "晨跑", "2026-03-10", { remindRepeat: "weekly" });
  const calendar = await openView(host, context, "view=calendar");
  const opened: unknown[] = [];
  calendar.on("request", (r) => {
    if (r.url().endsWith("/__zv/invoke/open_calendar_todo_editor")) opened.push(r.postDataJSON());
  });
  const updates = recordUpdates(calendar);
  await showMonth(calendar, "2026-03");
  await calendar.locator(`[data-calendar-day="2026-03-17"] [data-calendar-bar="${id}"]`).dblclick();
  await expect.poll(() => opened).toEqual([{ date: "2026-03-17", todoId: id, endDate: null }]);
  await calendar.waitForTimeout(1200);
  expect(updates).toEqual([]);
  expect(stored(host).find((t) => t.id === id)?.done).toBe(false);
  // One click still marks it done, once the double-click time is over.
  await calendar.locator(`[data-calendar-day="2026-03-10"] [data-calendar-bar="${id}"]`).click();
  await expect.poll(() => stored(host).find((t) => t.id === id)?.done).toBe(true);
  expect(updates).toHaveLength(1);
});

function recordUpdates(page: Page): unknown[] {
  const updates: unknown[] = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/__zv/invoke/todos_update")) updates.push(r.postDataJSON());
  });
  return updates;
}

test.describe("in English", () => {
  test("the rest-day badge reads its built-in word, in a circle that holds it", async ({ host, context }) => {
    const page = await openView(host, context, "");
    await saveSettings(page, { locale: "en-US" });
    const calendar = await openView(host, context, "view=calendar");
    await showMonth(calendar, "2026-10");
    const badge = calendar.locator('[data-calendar-day="2026-10-01"] [data-calendar-rest]');
    await expect(badge).toHaveText("休");
    // The word's own box fits inside the circle's.
    const box = await badge.evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const word = range.getBoundingClientRect();
      return { width: el.clientWidth, height: el.clientHeight, word: { width: word.width, height: word.height } };
    });
    expect(Math.abs(box.width - box.height)).toBeLessThanOrEqual(1);
    expect(box.word.width).toBeLessThanOrEqual(box.width);
    expect(box.word.height).toBeLessThanOrEqual(box.height);
  });
});
