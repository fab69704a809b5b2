// The settings panel against the real host: a change lands in config.json and reaches
// the other windows, and the recycle panel it leads to restores a note.
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "@playwright/test";
import { expect, invokeFromPage, test, saveSettings } from "./fixtures/host";

async function openSettings(page: Page) {
  await page.getByTitle("账号", { exact: true }).click();
  await page.locator("[data-account-settings]").click();
  await expect(page.locator("[data-settings-panel]")).toBeVisible();
}

function config(configDir: string): Record<string, unknown> {
  const file = path.join(configDir, "config.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>) : {};
}

test("a setting changed in the panel is stored once, and another window follows every step", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const other = await openWindow("main");
  await openSettings(page);
  const saves: string[] = [];
  // Counted when answered: the browser may still report an answered request as cut off
  // when the page is done with its body before the network side said it had ended.
  page.on("response", (response) => {
    const request = response.request();
    if (request.url().endsWith("/__zv/invoke/config_save")) saves.push(request.postData() ?? "");
  });
  const saved = (from: number) => saves.slice(from).map((body) => JSON.parse(body).config);

  await page.locator('[data-settings-panel] [role="radio"]', { hasText: "深色" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(other.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect.poll(() => config(host.configDir).theme).toBe("dark");
  // The file can hold the theme before its request has finished in the page.
  await expect.poll(() => saved(0).some((c) => c.theme === "dark")).toBe(true);
  const first = saves.length;
  // Five steps at once (as a drag of the slider gives them), all within the save delay
  // however busy the machine is.
  await page.locator('[data-setting="fontSize"]').evaluate((input: HTMLInputElement) => {
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    for (const size of [15, 16, 17, 18, 19]) {
      setValue?.call(input, String(size));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }
  });
  await expect.poll(() => config(host.configDir).fontSize, { timeout: 5_000 }).toBe(19);
  await expect.poll(() => saved(first).some((c) => c.fontSize === 19)).toBe(true);
  // Five steps within the save delay: one save, with the last value.
  expect(saved(first).map((c) => c.fontSize)).toEqual([19]);

  // Each switch lands in the file by itself.
  for (const key of ["autostart", "closeToTray", "deleteSoundEnabled"]) {
    const before = config(host.configDir)[key];
    await page.locator(`[data-setting="${key}"]`).click();
    await expect(page.locator(`[data-setting="${key}"] input`)).toBeChecked({ checked: before !== true });
    await expect.poll(() => config(host.configDir)[key]).toBe(before !== true);
  }
});

test("the recycle panel opened from the settings restores a deleted note", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const created = await invokeFromPage(page, "notes_create", { request: { title: "找回来", content: "<p>内容</p>", category: "" } });
  const id = (created.body as { id: string }).id;
  expect((await invokeFromPage(page, "notes_delete", { id })).status).toBe(200);
  await openSettings(page);
  await page.locator("[data-settings-open-recycle]").click();
  const entry = page.locator(`[data-recycle-entry="${id}"]`);
  await entry.click({ button: "right" });
  await page.locator("[data-recycle-restore]").click();
  await expect(page.locator("[data-note-id]", { hasText: "找回来" })).toBeVisible();
  const listed = await invokeFromPage(page, "notes_list", {});
  expect((listed.body as { id: string }[]).map((n) => n.id)).toContain(id);
  expect(existsSync(host.dataDir)).toBe(true);
});

test("a shortcut recorded in the panel is checked with the host and saved; one without a modifier is refused", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await openSettings(page);
  const recorder = page.locator('[data-shortcut-recorder="focusTilesShortcut"]');
  await recorder.locator("[data-shortcut-field]").click();
  await expect(recorder.locator("[data-shortcut-field]")).toHaveAttribute("aria-pressed", "true");
  await page.keyboard.press("Shift+K");
  await expect(recorder.locator("[data-shortcut-message]")).toHaveText("快捷键需要包含 Ctrl、Option/Alt 或 Command/Meta");

  await recorder.locator("[data-shortcut-field]").click();
  await page.keyboard.press("Control+Alt+Shift+J");
  await expect(recorder).toHaveAttribute("data-shortcut-status", "ok");
  await expect.poll(() => config(host.configDir).focusTilesShortcut).toBe("Ctrl+Alt+Shift+J");
  await expect(recorder.locator("[data-shortcut-value]")).toHaveText("Ctrl+Alt+Shift+J");
});

test("a setting changed in one window stays when another window changes a different one after it", async ({ host, openWindow }) => {
  const first = await openWindow("main");
  const second = await openWindow("main");
  await openSettings(first);
  await openSettings(second);
  await first.locator('[data-settings-panel] [role="radio"]', { hasText: "深色" }).click();
  await expect.poll(() => config(host.configDir).theme).toBe("dark");
  // The second window shows what the first one stored.
  await expect(second.locator('[data-settings-panel] [role="radio"]', { hasText: "深色" })).toHaveAttribute("aria-checked", "true");

  await second.locator('[data-setting="deleteSoundEnabled"]').click();
  await expect.poll(() => config(host.configDir).deleteSoundEnabled).toBe(false);
  expect(config(host.configDir).theme).toBe("dark");
  await expect(first.locator("html")).toHaveAttribute("data-theme", "dark");
  await expect(second.locator("html")).toHaveAttribute("data-theme", "dark");
});

test("the panel's sliders are drawn in the theme's accent colour, light and dark", async ({ openWindow }) => {
  const page = await openWindow("main");
  await openSettings(page);
  for (const theme of ["浅色", "深色"]) {
    await page.locator('[data-settings-panel] [role="radio"]', { hasText: theme }).click();
    for (const key of ["fontSize", "lineHeight"]) {
      const colours = await page.locator(`[data-setting="${key}"]`).evaluate((input) => {
        const probe = document.createElement("span");
        probe.style.color = "var(--color-bamboo)";
        document.body.append(probe);
        const accent = getComputedStyle(probe).color;
        probe.remove();
        return { slider: getComputedStyle(input).accentColor, accent };
      });
      expect(colours.slider, `${theme} ${key}`).toBe(colours.accent);
    }
  }
});

/** The settings panel in `locale`: stored, the page reloaded in it, the panel opened. */
async function openSettingsIn(page: Page, locale: string) {
  await saveSettings(page, { locale });
  await page.reload();
  await page.locator("[data-account-button]").click();
  await page.locator("[data-account-settings]").click();
}

test("the about panel's project line stays inside the panel, in every language", async ({ openWindow }) => {
  const page = await openWindow("main");
  for (const locale of ["zh-CN", "en-US", "zh-HK"]) {
    await openSettingsIn(page, locale);
    await page.locator("[data-settings-open-about]").click();
    const panel = page.locator("[data-about-panel]");
    await expect(panel).toBeVisible();
    const link = panel.locator("[data-about-project-link]");
    const [panelBox, linkBox, line] = [await panel.boundingBox(), await link.boundingBox(), link.locator("xpath=..")];
    expect(linkBox!.x + linkBox!.width, locale).toBeLessThanOrEqual(panelBox!.x + panelBox!.width);
    expect(await line.evaluate((el) => el.scrollWidth <= el.clientWidth), locale).toBe(true);
  }
});

test("each row label of the panel reads on one line beside its hint, in every language", async ({ openWindow }) => {
  const page = await openWindow("main");
  for (const locale of ["zh-CN", "en-US", "zh-HK"]) {
    await openSettingsIn(page, locale);
    const labels = page.locator("[data-settings-panel] [data-settings-row-label]");
    await expect(labels.first()).toBeVisible();
    const broken = await labels.evaluateAll((spans) =>
      spans
        .filter((span) => {
          const range = document.createRange();
          range.selectNodeContents(span);
          return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size !== 1;
        })
        .map((span) => span.textContent),
    );
    expect(broken, locale).toEqual([]);
    expect(await labels.count(), locale).toBeGreaterThan(5);
  }
});

test("two windows saving at once each keep the setting the other one changed", async ({ host, openWindow }) => {
  const first = await openWindow("main");
  const second = await openWindow("main");
  await openSettings(first);
  await openSettings(second);
  // The first window's save is held on its way to the host, after the window read the
  // settings for it, until the second window's save of another setting is stored.
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  let sent = () => {};
  const sending = new Promise<void>((resolve) => (sent = resolve));
  await first.route("**/__zv/invoke/config_save", async (route) => {
    sent();
    await held;
    await route.continue();
  });
  await first.locator('[data-settings-panel] [role="radio"]', { hasText: "深色" }).click();
  await sending;
  await second.locator('[data-setting="deleteSoundEnabled"]').click();
  await expect.poll(() => config(host.configDir).deleteSoundEnabled).toBe(false);
  release();
  await expect.poll(() => config(host.configDir).theme).toBe("dark");
  expect(config(host.configDir).deleteSoundEnabled).toBe(false);
  await expect(second.locator('[data-setting="deleteSoundEnabled"] input')).not.toBeChecked();
});

test("the edit menu's paste on a slider changes no setting, and in the e-mail field takes the selection's place", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  expect((await invokeFromPage(page, "clipboard.write_text", { text: "hello" })).status).toBe(200);
  await openSettings(page);
  const slider = page.locator('[data-setting="fontSize"]');
  const before = await slider.inputValue();
  await slider.click({ button: "right" });
  await page.getByRole("menuitem", { name: /粘贴/ }).click();
  await expect(page.getByRole("menu")).toHaveCount(0);
  expect(await slider.inputValue()).toBe(before);
  expect(config(host.configDir).fontSize ?? Number(before)).toBe(Number(before));

  await page.locator("[data-account-button]").click();
  const email = page.locator("[data-account-email]");
  await email.fill("me@example.com");
  await email.selectText();
  await email.click({ button: "right", position: { x: 5, y: 5 } });
  await expect(page.getByRole("menuitem", { name: /复制/ })).toBeEnabled();
  await page.getByRole("menuitem", { name: /粘贴/ }).click();
  await expect(email).toHaveValue("hello");
});
