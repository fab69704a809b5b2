// The interface frame in every window of the real host: view routing, the theme
// before the first paint, settings that reach other windows through
// config-changed, and the preferences mirror in the data directory.
import { chromium } from "@playwright/test";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, invokeFromPage, openView, recordInvokes, startHost, test } from "./fixtures/host";

const views = [
  { query: "", view: "main" },
  { query: "view=settings", view: "main" },
  { query: "view=tile&noteId=n-1", view: "tile", subject: "n-1" },
  { query: "view=tile", view: "tile" },
  { query: "view=tile&todo=1", view: "tile-todo" },
  { query: "view=tile&todo=true", view: "tile" },
  { query: "view=notepad&noteId=n-2", view: "notepad", subject: "n-2" },
  { query: "view=calendar", view: "calendar" },
  { query: "view=todo-editor&date=2026-03-04&todoId=t-1", view: "todo-editor", subject: "2026-03-04" },
  { query: "view=reminder", view: "reminder" },
  { query: "view=reminder-picker&todoId=t-2", view: "reminder-picker", subject: "t-2" },
];

test("every view renders its surface inside the window shell", async ({ host, context }) => {
  for (const { query, view, subject } of views) {
    const page = await openView(host, context, query);
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const surface = page.locator(".app-window-shell > [data-view]");
    await expect(surface, query).toHaveAttribute("data-view", view);
    if (subject) await expect(surface, query).toHaveAttribute("data-view-subject", subject);
    expect(await page.evaluate(() => document.documentElement.dataset.theme), query).toMatch(/^(light|dark)$/);
    expect(errors, query).toEqual([]);
    await page.close();
  }
});

test("with no stored theme a dark system scheme paints dark from the start, the inline script allowed", async ({ host, browser }) => {
  const context = await browser.newContext({ colorScheme: "dark" });
  await context.addInitScript(() => {
    const seen: string[] = [];
    const violations: string[] = [];
    (window as unknown as { __themes: string[]; __violations: string[] }).__themes = seen;
    (window as unknown as { __violations: string[] }).__violations = violations;
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    new MutationObserver(() => {
      const theme = document.documentElement.getAttribute("data-theme");
      // The inline script runs while the page is still being parsed, before the bundle.
      if (theme && seen[seen.length - 1] !== `${theme}@${document.readyState}`) seen.push(`${theme}@${document.readyState}`);
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-theme"] });
  });
  const page = await context.newPage();
  await page.goto(await host.waitForWindow("main"));
  await page.locator('[data-view="main"]').waitFor({ state: "attached" });
  // The resolved theme is stored once the settings' read has come back.
  await expect.poll(() => page.evaluate(() => localStorage.getItem("theme-resolved"))).toBe("dark");
  const { themes, violations } = await page.evaluate(() => ({
    themes: (window as unknown as { __themes: string[] }).__themes,
    violations: (window as unknown as { __violations: string[] }).__violations,
  }));
  expect(themes).toEqual(["dark@loading"]);
  expect(violations).toEqual([]);
  await context.close();
});

test("a theme saved in one window re-themes another through config-changed", async ({ host, openWindow, browser }) => {
  const main = await openWindow("main");
  // A context of its own: separate local storage, so only the host's event can reach it.
  const other = await browser.newContext();
  const calendar = await openView(host, other, "view=calendar");
  await expect.poll(() => calendar.evaluate(() => document.documentElement.dataset.theme)).toBe("light");

  const config = (await invokeFromPage(main, "config_get")).body as Record<string, unknown>;
  const saved = await invokeFromPage(main, "config_save", { config: { ...config, theme: "dark" } });
  expect(saved.status).toBe(200);

  await expect.poll(() => calendar.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
  // The calendar page applied the setting itself: its own storage has the option.
  expect(await calendar.evaluate(() => localStorage.getItem("theme-option"))).toBe("dark");
  const onDisk = JSON.parse(readFileSync(path.join(host.configDir, "config.json"), "utf8"));
  expect(onDisk.theme).toBe("dark");
  await other.close();
});

test("preference lists written in a page land in ui-prefs.json, merged with the file", async ({ host, openWindow }) => {
  const prefsFile = path.join(host.dataDir, "ui-prefs.json");
  const page = await openWindow("main");
  // Nothing to merge at the first start: no file is written.
  expect(existsSync(prefsFile)).toBe(false);

  await page.evaluate(() => {
    localStorage.setItem("zindle:category-order:v1", JSON.stringify(["Local", "Gone"]));
    localStorage.setItem("zindle:todo-groups:v1", JSON.stringify(["Home"]));
  });
  writeFileSync(prefsFile, JSON.stringify({ prefs: { categoryOrder: ["FromFile"], categoryRemoved: ["Gone"] } }));
  await page.reload();
  await page.locator('[data-view="main"]').waitFor({ state: "attached" });

  await expect
    .poll(() => JSON.parse(readFileSync(prefsFile, "utf8")).prefs)
    .toEqual({
      categoryOrder: ["Local", "FromFile"],
      todoGroups: ["Home"],
      todoGroupOrder: [],
      todoGroupsRemoved: [],
      categoryRemoved: ["Gone"],
    });
  expect(readFileSync(prefsFile, "utf8")).toContain('\n  "prefs": {');
  expect(await page.evaluate(() => localStorage.getItem("zindle:category-order:v1"))).toBe('["Local","FromFile"]');
  const diag = JSON.parse((await page.evaluate(() => localStorage.getItem("zindle:ui-prefs-push-diag:v1"))) ?? "null");
  expect(diag).toMatchObject({ ok: true });
});

test.describe("the bundle runs after the frame has painted, at once in a hidden window, and is fetched before either", () => {
  for (const { hidden, bundleBeforeAFrame } of [
    { hidden: false, bundleBeforeAFrame: false },
    { hidden: true, bundleBeforeAFrame: true },
  ]) {
    test(`visibility ${hidden ? "hidden" : "visible"}`, async ({ host, browser }) => {
      const context = await browser.newContext();
      await context.addInitScript((hide: boolean) => {
        const log: string[] = [];
        (window as unknown as { __log: string[] }).__log = log;
        if (hide) Object.defineProperty(document, "visibilityState", { get: () => "hidden" });
        new MutationObserver((changes) => {
          for (const c of changes) {
            for (const n of Array.from(c.addedNodes)) {
              if (n instanceof HTMLScriptElement && n.type === "module" && n.src.includes("/assets/index-")) log.push("bundle");
            }
          }
        }).observe(document, { subtree: true, childList: true });
        document.addEventListener("DOMContentLoaded", () => {
          log.push(document.getElementById("zv-first-frame") ? "dcl with frame" : "dcl");
          let frames = 0;
          const frame = () => {
            log.push(frames === 0 ? `frame at ${performance.now()}` : "frame");
            if (++frames < 4) requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        });
      }, hidden);
      const page = await context.newPage();
      await page.goto(await host.waitForWindow("main"));
      await page.locator('[data-view="main"]').waitFor({ state: "attached" });
      const { log, fetchedAt } = await page.evaluate(() => ({
        log: (window as unknown as { __log: string[] }).__log,
        fetchedAt: performance
          .getEntriesByType("resource")
          .filter((e) => /\/assets\/index-[^/]*\.js$/.test(e.name))
          .map((e) => e.startTime),
      }));
      expect(log[0]).toBe("dcl with frame");
      expect(log.filter((e) => e === "bundle")).toHaveLength(1);
      const firstFrame = log.findIndex((e) => e.startsWith("frame"));
      expect(log.indexOf("bundle") < firstFrame).toBe(bundleBeforeAFrame);
      // One fetch of the bundle, asked for before the first frame.
      expect(fetchedAt).toHaveLength(1);
      expect(fetchedAt[0]).toBeLessThan(Number(log[firstFrame].split(" ")[2]));
      await context.close();
    });
  }
});

test("the main window asks for its note list right behind the settings and preferences, and once in its start-up", async () => {
  // A data directory with a note, the first-run guide among them (so no note is made at start).
  const dataDir = mkdtempSync(path.join(tmpdir(), "zv-frame-"));
  mkdirSync(path.join(dataDir, "notes"));
  const notes = ["云端同步说明", "第一篇"].map((title, i) => {
    const id = `0000000${i}-0000-4000-8000-000000000000`;
    const fileName = `${id}.md`;
    writeFileSync(path.join(dataDir, "notes", fileName), `# ${title}\n`);
    const at = new Date(Date.UTC(2026, 0, 1) - i * 1000).toISOString();
    return { id, title, fileName, category: "", createdAt: at, updatedAt: at, wordCount: 1, preview: title, manualOrder: 0, pinned: false, parentId: null, format: "markdown" };
  });
  writeFileSync(path.join(dataDir, "metadata.json"), JSON.stringify({ notes }, null, 2));
  const host = await startHost({ dataDir });
  const browser = await chromium.launch({ executablePath: process.env.ZV_CHROMIUM ?? "/usr/bin/chromium" });
  try {
    const page = await browser.newPage();
    const invokes = recordInvokes(page);
    // The first-run guide's check of the trash is the start-up's last read.
    const guideChecked = page.waitForRequest(/\/__zv\/invoke\/notes_trash_list$/, { timeout: 30_000 });
    await page.goto(await host.waitForWindow("main"));
    await page.locator("[data-note-id]").first().waitFor();
    await guideChecked;
    // The small reads first (the host answers one after another), then the list and its categories.
    expect(new Set(invokes.slice(0, 2))).toEqual(new Set(["config_get", "ui_prefs_read"]));
    expect(invokes.slice(2, 4)).toEqual(["notes_list", "categories_list"]);
    expect(invokes.filter((c) => c === "notes_list")).toEqual(["notes_list"]);
  } finally {
    await browser.close();
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

test("the main window follows reminders and the update state once its first list is applied", async ({ host, browser }) => {
  const page = await browser.newPage();
  const invokes = recordInvokes(page);
  await page.goto(await host.waitForWindow("main"));
  await page.locator("[data-note-id]").first().waitFor();
  // The start-up asks for the file it was opened with once the list is applied and the note opened.
  await expect.poll(() => invokes.includes("take_startup_file"), { timeout: 30_000 }).toBe(true);
  const at = invokes.indexOf("take_startup_file");
  expect(invokes.slice(0, at)).not.toContain("update_status");
  // The update state follower and the reminder scheduler read theirs after it.
  await expect.poll(() => invokes.slice(at + 1), { timeout: 30_000 }).toEqual(expect.arrayContaining(["update_status", "todos_list"]));
  await page.close();
});

test("a window loads the script of its own view only", async ({ host, browser }) => {
  const otherViews = /\/assets\/(NotepadSurface|NoteTile|TodoTile|CalendarWindow|CalendarTodoEditorWindow|ReminderPopup|ReminderPicker|ReminderDialog)-[^/]*\.js$/;
  const scriptsOf = async (query: string, ready: string) => {
    const context = await browser.newContext();
    const scripts: string[] = [];
    context.on("request", (request) => {
      if (request.resourceType() === "script") scripts.push(new URL(request.url()).pathname);
    });
    const page = query === "" ? await context.newPage() : await openView(host, context, query);
    if (query === "") await page.goto(await host.waitForWindow("main"));
    await page.locator(ready).first().waitFor();
    // Whatever the start-up loads after the first rows has come meanwhile.
    await page.waitForTimeout(500);
    await context.close();
    return scripts.filter((s) => otherViews.test(s)).map((s) => /\/assets\/([A-Za-z]+)-/.exec(s)![1]);
  };
  expect(await scriptsOf("", "[data-note-id]")).toEqual([]);
  expect(await scriptsOf("view=calendar", '[data-view="calendar"]')).toContain("CalendarWindow");
  expect(await scriptsOf("view=notepad&noteId=n-2", '[data-view="notepad"]')).toEqual(["NotepadSurface"]);
});
