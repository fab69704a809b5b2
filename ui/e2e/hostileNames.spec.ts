// Names a user may type that the file system refuses: the interface says why
// in its own language, and nothing is left behind on disk.
import { readdirSync } from "node:fs";
import path from "node:path";
import { expect, test } from "./fixtures/host";

const tooLong = "长".repeat(100); // 300 bytes of UTF-8: over the file system's 255 for one name

test("a category name too long for the file system is refused in words, on create and on rename", async ({
  host,
  openWindow,
}) => {
  const page = await openWindow("main");
  const notesDir = path.join(host.dataDir, "notes");
  const folders = () =>
    readdirSync(notesDir, { withFileTypes: true })
      .filter((e) => e.isDirectory())
      .map((e) => e.name);
  const errorToast = page.locator('[data-toast-type="error"]');

  await page.locator("[data-new-category]").click();
  await page.locator("[data-new-category-input]").fill("工作");
  await page.keyboard.press("Enter");
  await expect(page.locator('[data-category-block="工作"]')).toBeVisible();

  await page.locator("[data-new-category]").click();
  await page.locator("[data-new-category-input]").fill(tooLong);
  await page.keyboard.press("Enter");
  await expect(errorToast).toContainText("名称或路径太长");
  await expect(errorToast).not.toContainText("os error");
  expect(folders()).toEqual(["工作"]);
  await page.keyboard.press("Escape");

  await page.locator('[data-category-head="工作"]').click({ button: "right" });
  await page.locator('[data-category-menu-action="rename"]').click();
  await page.locator("[data-category-rename]").fill(tooLong);
  await page.keyboard.press("Enter");
  await expect(errorToast.last()).toContainText("名称或路径太长");
  expect(folders()).toEqual(["工作"]);
});
