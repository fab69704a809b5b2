// A todos.json the host cannot parse: the todo panel says, in the interface's
// language, which file is damaged (not the JSON reader's English), and the file
// is left as it was for the user to mend or move away.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures/host";

test("a damaged todos.json is named in the todo panel and left as it was", async ({ host, openWindow }) => {
  const file = path.join(host.dataDir, "todos.json");
  const damaged = '{\n  "todos": [\n    {"id": "a", "text": "买牛奶"';
  writeFileSync(file, damaged);
  const page = await openWindow("main");
  const panel = page.locator("[data-todo-panel]");
  await expect(panel.locator("[data-todo-empty]")).toContainText("待办文件 todos.json 已损坏");
  const toasts = page.locator('[data-toaster] [data-toast-type="error"]');
  await expect(toasts.first()).toContainText("待办文件 todos.json 已损坏");
  await expect(toasts).toHaveCount(0, { timeout: 20_000 });

  await panel.locator("[data-todo-new]").click();
  const field = panel.locator("[data-todo-create-input]");
  await field.fill("写周报");
  await field.press("Enter");
  // The add fails for the same reason, and says so in the same words.
  await expect(toasts.first()).toContainText("待办文件 todos.json 已损坏");
  await expect(page.getByText(/EOF|expected|line \d+/)).toHaveCount(0);
  expect(readFileSync(file, "utf8")).toBe(damaged);
});
