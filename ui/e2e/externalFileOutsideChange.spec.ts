// Another program writes an open external file while the window holds text not written
// to it yet: the file on disk wins (its text is shown, the file keeps it), and what was
// typed is kept as a draft in the configuration folder, which a notice names.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "@playwright/test";
import { expect, openPage, startHost, test } from "./fixtures/host";

const OUTSIDE = "# 外面\n别的程序写的\n";

/** Starts the host with a Markdown file given at start; the page shows the file. */
async function startWithFile(context: Parameters<typeof openPage>[1]) {
  const dir = mkdtempSync(path.join(tmpdir(), "zv-outside-change-"));
  const file = path.join(dir, "外部.md");
  writeFileSync(file, "# 外部\n");
  const host = await startHost({ args: [file] });
  const page = await openPage(host, context, "main");
  const area = page.locator("[data-editor-area] textarea");
  await expect(area).toHaveValue("# 外部\n");
  const stop = async () => {
    await host.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  return { page, area, file, drafts: path.join(host.configDir, "drafts"), stop };
}

async function typeAtEnd(page: Page, area: ReturnType<Page["locator"]>, text: string) {
  await area.click();
  await area.press("Control+End");
  await page.keyboard.type(text);
}

/** The editor shows the disk's text, the file keeps it, and the one draft, named by the notice, holds what was typed. */
async function expectDiskWonWithDraft(page: Page, area: ReturnType<Page["locator"]>, file: string, drafts: string, typed: string) {
  await expect(area).toHaveValue(OUTSIDE, { timeout: 15_000 });
  const notice = page.locator('[role="alert"]', { hasText: "这个文件在别处改过" });
  await expect(notice).toBeVisible();
  const named = /草稿：(.+)$/.exec((await notice.textContent()) ?? "")?.[1] ?? "";
  expect(path.dirname(named)).toBe(drafts);
  expect(readdirSync(drafts)).toEqual([path.basename(named)]);
  expect(readFileSync(named, "utf8")).toContain(typed);
  expect(readFileSync(file, "utf8")).toBe(OUTSIDE);
}

// The typed words go in at once and the file is written right after, well before the
// automatic save's 900 ms: whichever looks first, the watch or that save, finds it changed.
test("an outside write while typed text waits unsaved shows the disk's text and keeps the typed text as a named draft", async ({ context }) => {
  const { page, area, file, drafts, stop } = await startWithFile(context);
  try {
    await typeAtEnd(page, area, "mine more");
    writeFileSync(file, OUTSIDE);
    await expectDiskWonWithDraft(page, area, file, drafts, "# 外部\nmine more");
  } finally {
    await stop();
  }
});

test("the save after an outside write made just after the window's own save keeps the outside text and drafts the typed one", async ({ context }) => {
  const { page, area, file, drafts, stop } = await startWithFile(context);
  try {
    await typeAtEnd(page, area, "first ");
    await expect.poll(() => readFileSync(file, "utf8"), { timeout: 15_000 }).toBe("# 外部\nfirst ");
    // Within the quiet while after the window's own write the watch does not look: the next save meets the change.
    await page.keyboard.type("mine more");
    writeFileSync(file, OUTSIDE);
    await expectDiskWonWithDraft(page, area, file, drafts, "# 外部\nfirst mine more");
  } finally {
    await stop();
  }
});
