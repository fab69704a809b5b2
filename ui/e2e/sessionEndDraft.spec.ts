// The session ends (SIGTERM from a log-out or a shutdown) while the open note
// cannot be saved: the host ends with 0 whatever the windows answer, so the
// main window's unsaved text must be in a draft file before it answers.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { blockNoteSaves } from "./fixtures/dataFolder";
import { expect, invokeFromPage, test } from "./fixtures/host";

test("SIGTERM while the open note cannot be saved keeps its text as a draft", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const created = await invokeFromPage(page, "notes_create", {
    request: { title: "会话结束", content: "<p>开头</p>", category: "" },
  });
  expect(created.status).toBe(200);
  await page.locator("[data-note-id]", { hasText: "会话结束" }).click();
  const surface = page.locator('[data-rich-surface="true"]');
  await surface.click();
  await page.keyboard.press("End");
  // A file where the notes folder was: every save of the note fails from now on.
  blockNoteSaves(host.dataDir);
  await page.keyboard.type("，注销前打的字");
  await expect(surface).toContainText("注销前打的字");

  host.kill("SIGTERM");
  expect(await host.waitForExit(15_000)).toEqual({ code: 0, signal: null });

  const drafts = path.join(host.configDir, "drafts");
  const kept = existsSync(drafts) ? readdirSync(drafts).map((name) => readFileSync(path.join(drafts, name), "utf8")) : [];
  expect(kept).toHaveLength(1);
  expect(kept[0]).toContain("开头，注销前打的字");
});
