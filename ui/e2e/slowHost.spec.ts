// The interface against a host whose answers come late or not at all: the
// failure is shown, and nothing the user typed is lost, neither while a save is
// on its way nor after it failed.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { storedText } from "./fixtures/dataFolder";
import { expect, test } from "./fixtures/host";

const noteText = (dataDir: string, title: string) => storedText(dataDir, (n) => n.title === title);
const surface = (page: Page) => page.locator('[data-rich-surface="true"]');

/** Delays every call of a command by `delayMs`; while `failing`, answers it with an io error instead. */
function gate(page: Page, command: string) {
  const state = { failing: false, delayMs: 0 };
  void page.route(`**/__zv/invoke/${command}`, async (route) => {
    if (state.failing) {
      await new Promise((r) => setTimeout(r, state.delayMs));
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ code: "io", message: "磁盘已满" }) });
      return;
    }
    if (state.delayMs > 0) await new Promise((r) => setTimeout(r, state.delayMs));
    await route.continue();
  });
  return { state };
}

test("typing on while saves are slow and then failing keeps every character and shows the error", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  await page.locator("[data-note-title-input]").fill("慢");
  const saves = gate(page, "notes_update");
  saves.state.delayMs = 2500;
  await surface(page).click();
  await page.keyboard.type("第一段");
  await page.waitForTimeout(1200);
  // A save is on its way; the user keeps typing.
  await page.keyboard.type("，还在写");
  saves.state.failing = true;
  saves.state.delayMs = 300;
  await page.keyboard.type("，写完了");
  await expect(page.locator("[data-save-error]").or(page.locator('[data-toast-type="error"]')).first()).toBeVisible({ timeout: 15_000 });
  await expect(page.locator("[data-save-error], [data-toast-type='error']").first()).toContainText(/磁盘已满|保存失败/);
  await expect(surface(page)).toContainText("第一段，还在写，写完了");

  // The host answers again: the next save writes everything that was typed.
  saves.state.failing = false;
  saves.state.delayMs = 0;
  await page.keyboard.type("。");
  await page.keyboard.press("Control+s");
  await expect.poll(() => noteText(host.dataDir, "慢"), { timeout: 15_000 }).toContain("第一段，还在写，写完了。");
  await expect(surface(page)).toContainText("第一段，还在写，写完了。");
});

test("a todo the host refuses stays in the field with the error shown, and goes in once the host answers", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const adds = gate(page, "todos_add");
  adds.state.failing = true;
  adds.state.delayMs = 800;
  await page.locator("[data-todo-new]").click();
  const field = page.locator("[data-todo-create-input]");
  await field.fill("交电费");
  await field.press("Enter");
  await expect(page.locator('[data-toast-type="error"]')).toContainText("磁盘已满");
  await expect(field).toHaveValue("交电费");
  adds.state.failing = false;
  await field.press("Enter");
  await expect(page.locator("[data-todo-panel] [data-todo-text]")).toHaveText(["交电费"]);
  await expect(field).toHaveValue("");

  // Typing on while a slow add is on its way: the new text stays in the field.
  adds.state.delayMs = 1500;
  await field.pressSequentially("买菜");
  await field.press("Enter");
  await field.pressSequentially("遛狗");
  await expect(page.locator("[data-todo-panel] [data-todo-text]")).toHaveText(["买菜", "交电费"]);
  await expect(field).toHaveValue("遛狗");
  await expect
    .poll(() => {
      const file = path.join(host.dataDir, "todos.json");
      return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as { todos: { text: string }[] }).todos.map((t) => t.text) : [];
    })
    .toEqual(["交电费", "买菜"]);
});
