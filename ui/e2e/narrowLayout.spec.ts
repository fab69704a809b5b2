// The main window at the smallest width it allows and below: every control of the
// editor bar stays in reach, the side panel never covers it, the layout comes back
// when the window widens, and a page under 768 px shows one pane at a time.
import type { Locator, Page } from "@playwright/test";
import { expect, invokeFromPage, test } from "./fixtures/host";

/** True when the element's centre is inside the page and the element itself is there. */
const reachable = (locator: Locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (r.width === 0 || x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight) return false;
    const hit = document.elementFromPoint(x, y);
    return !!hit && (hit === el || el.contains(hit));
  });

/** Which pane shows in the middle of the area below the editor bar. */
const paneInMiddle = (page: Page) =>
  page.evaluate(() => {
    const hit = document.elementFromPoint(window.innerWidth / 2, window.innerHeight * 0.6);
    if (hit?.closest("[data-side-panel]")) return "panel";
    if (hit?.closest("[data-sidebar-pane]")) return "list";
    if (hit?.closest("[data-editor-column]")) return "editor";
    return "none";
  });

async function openMarkdownNote(page: Page) {
  await invokeFromPage(page, "notes_create", { request: { title: "窄窗笔记", content: "# 标题", category: "", format: "markdown" } });
  await page.locator("[data-note-id]", { hasText: "窄窗笔记" }).first().click();
  await expect(page.locator("[data-note-title-input]")).toHaveValue("窄窗笔记");
}

test("at 900 px the editor bar stays in reach beside the todo panel, and widening restores the columns", async ({ openWindow }) => {
  const page = await openWindow("main");
  await openMarkdownNote(page);
  await page.setViewportSize({ width: 900, height: 640 });
  const bar = page.locator("[data-editor-bar]");
  const preview = bar.getByRole("radio", { name: "预览" });
  const todoToggle = bar.getByTitle("收起待办栏");
  await expect(page.locator('[data-side-panel="todo"]')).toBeVisible();
  for (const control of [preview, todoToggle, bar.getByTitle("收起侧栏"), bar.getByTitle("删除笔记")]) {
    await expect.poll(() => reachable(control)).toBe(true);
  }
  await preview.click();
  await expect(preview).toHaveAttribute("aria-checked", "true");
  await todoToggle.click();
  await expect(bar.getByTitle("展开待办栏")).toBeVisible();
  await bar.getByTitle("展开待办栏").click();

  // Wider again: the panel stands beside the editor instead of over it.
  await page.setViewportSize({ width: 1300, height: 640 });
  await expect
    .poll(async () => {
      const editor = (await page.locator("[data-editor-column]").boundingBox())!;
      const side = (await page.locator('[data-side-panel="todo"]').boundingBox())!;
      return Math.round(side.x) >= Math.round(editor.x + editor.width) - 1;
    })
    .toBe(true);
  await expect.poll(() => reachable(todoToggle)).toBe(true);
});

test("under 768 px one pane shows at a time and the bar switches between them", async ({ openWindow }) => {
  const page = await openWindow("main");
  await openMarkdownNote(page);
  await page.setViewportSize({ width: 600, height: 700 });
  const bar = page.locator("[data-editor-bar]");
  // The todo panel is open, so it is the pane; the bar above it stays in reach.
  await expect.poll(() => paneInMiddle(page)).toBe("panel");
  await expect(page.locator("[data-sidebar-pane]")).toBeHidden();
  await expect.poll(() => reachable(bar.getByTitle("收起待办栏"))).toBe(true);
  await expect.poll(() => reachable(bar.getByRole("radio", { name: "预览" }))).toBe(true);

  // The sidebar toggle shows the note list alone.
  await bar.getByTitle(/侧栏/).click();
  await expect.poll(() => paneInMiddle(page)).toBe("list");
  await expect(page.locator("[data-side-panel]")).toHaveAttribute("data-side-panel", "");
  // Opening a note shows the editor alone.
  await page.locator("[data-note-id]", { hasText: "窄窗笔记" }).first().click();
  await expect.poll(() => paneInMiddle(page)).toBe("editor");
  await expect(page.locator("[data-sidebar-pane]")).toBeHidden();
  // The todo toggle brings the todo panel back as the pane.
  await bar.getByTitle("展开待办栏").click();
  await expect.poll(() => paneInMiddle(page)).toBe("panel");
});
