// The interface font that ships with the application: the host serves its
// pieces, a page can load them, and where the installed face of the same
// design is there (as on this machine) the start-up fetches none of them.
import { expect, test } from "./fixtures/host";

test("the shipped font's pieces load from the host, and a start-up with the installed face fetches none", async ({ openWindow, context }) => {
  const fetched: string[] = [];
  context.on("request", (r) => {
    if (r.url().includes("noto-sans-sc")) fetched.push(r.url());
  });
  const page = await openWindow("main");
  await expect(page.locator('[data-view="main"]')).toBeAttached();
  await page.waitForTimeout(1500);
  expect(fetched).toEqual([]);

  const loaded = await page.evaluate(async () => {
    const faces = await document.fonts.load('16px "Noto Sans SC Variable"', "青禾笔记");
    return faces.map((f) => f.status);
  });
  expect(loaded.length).toBeGreaterThan(0);
  expect(loaded.every((s) => s === "loaded")).toBe(true);
  expect(fetched.some((url) => url.endsWith(".woff2"))).toBe(true);
});

test("the settings panel's font licence link opens the licence text in a new browsing context", async ({ openWindow, context }) => {
  const page = await openWindow("main");
  await page.getByTitle("账号", { exact: true }).click();
  await page.locator("[data-account-settings]").click();
  const link = page.getByRole("link", { name: "字体许可证" });
  await expect(link).toHaveAttribute("rel", /noopener/);
  const opened = context.waitForEvent("page");
  await link.click();
  const licence = await opened;
  await expect(licence.locator("body")).toContainText("SIL OPEN FONT LICENSE Version 1.1");
  await expect(licence.locator("body")).toContainText("Copyright");
  expect(await licence.evaluate(() => window.opener)).toBeNull();
});
