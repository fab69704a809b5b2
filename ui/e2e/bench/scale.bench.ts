// The interface at scale, on the real host (headless backend) in Debian's Chromium:
// a data directory of 10,000 notes (ZV_BENCH_NOTES), each row as now / limit /
// ratio, medians of five runs (ZV_BENCH_RUNS). Reported, never asserted.
//
//   list rendered         navigation to the animation frame that paints the first rows
//                         of the list (taken in the page, the page opened undriven, below),
//                         against a plain page building every row of the same list
//   own autosave shown    typing in the open note, then its automatic save: from the
//                         save's first request to the frame after the note's row shows
//                         the typed text; against the plain page's build
//   own rename shown      a note opened from the list, its title retyped and saved:
//                         from the save's first request to the frame after the row's
//                         title is the new one; same limit
//   "  of it in the page" the same row from the end of notes_update's answer: what
//                         the page itself adds (the re-list's request included
//                         for another window's save)
//   longest block         the longest the page's main thread was busy at a time during
//                         the own saves above, from the save until the re-list after
//                         notes-changed was applied (a 4 ms timer's longest wait: how
//                         long a keystroke could wait); same limit
//   other window's save   a save sent as another window would (no answer for this
//                         page), the notes-changed event, the re-list and the frame
//                         after the row shows the new text; same limit
//   renderer memory       PSS of Chromium's renderer processes one second after the
//                         list was shown, against the same with 10 notes, in a page
//                         Playwright does not drive (below)
//   "  the page's own"    of that, the anonymous and shared-memory pages of the
//                         application's renderer: what the page allocated, without the
//                         file pages (program, fonts) whose share of PSS moves with the
//                         number of Chromium processes running at the moment
//
// Since 2026-12-27 the memory rows are read in a page opened and watched through a bare
// DevTools session (Runtime only). A page Playwright drives has the Network domain
// enabled, which keeps a copy of every fetched body in the renderer (about 7 MiB per
// note list answered); the bench also fetched the list itself in the measured page.
// Both made the earlier figures up to ~20 MiB higher than the application is. Both
// data directories are now measured at a later start (the small one was a first
// start, which also makes the guide note).
//
// Since 2026-12-27 "list rendered" is also taken in an undriven page, the time read in
// the page. Before, the page was one Playwright drives (its Network domain on: a driven
// page timed the same way in the page took ~345 ms where the undriven one takes ~280),
// Playwright's wait for the rows compiled its script in the page while the page started,
// and the time was read by a second call once the wait had returned (together ~40 ms
// more). The undriven page now also has Playwright's viewport (1280 x 720; its own is
// the narrow layout) and the previews shown: without the Page domain the script that
// shows them never ran, in the memory rows before either.
//
// Before 2026-12-26 the "autosave cycle" and "rename in the list" rows were what the
// "other window's save" row measures now (a save the page did not send), the rename
// ending when any text of the row (the preview included) held the new title.
//
//   cd ui && ZV_HOST_BINARY=../build/src/zindle-vellix npx playwright test -c e2e/bench/playwright.config.ts

import { chromium, test, type Browser, type Page } from "@playwright/test";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { invokeFromPage, startHost, type Host } from "../fixtures/host";
import { median, printRows, type BenchRow } from "./rows";

const NOTES = Number(process.env.ZV_BENCH_NOTES ?? 10_000);
const RUNS = Number(process.env.ZV_BENCH_RUNS ?? 5);

const rows: BenchRow[] = [];
const report = () => printRows(`at ${NOTES} notes`, rows);

/** A data directory of `count` notes, a quarter of them in one category. */
function makeData(count: number): string {
  const dir = mkdtempSync(path.join(tmpdir(), "zv-bench-ui-"));
  mkdirSync(path.join(dir, "notes", "work"), { recursive: true });
  const notes = [];
  const now = Date.UTC(2026, 0, 1);
  for (let i = 0; i < count; i++) {
    const id = `${i.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;
    const title = `Note number ${i}`;
    const fileName = `${id}_Note_number_${i}.md`;
    const category = i % 4 === 0 ? "work" : "";
    const content = `# ${title}\n\nSome **text** of the note, a [link](x.md) and more words.\n`;
    writeFileSync(path.join(dir, "notes", category, fileName), content);
    const at = new Date(now - i * 1000).toISOString();
    notes.push({
      id,
      title,
      fileName,
      category,
      createdAt: at,
      updatedAt: at,
      wordCount: 12,
      preview: `${title} Some text of the note, a link and more words.`,
      manualOrder: 0,
      pinned: false,
      parentId: null,
      format: "markdown",
    });
  }
  writeFileSync(path.join(dir, "metadata.json"), JSON.stringify({ notes }, null, 2));
  return dir;
}

interface Renderer {
  pid: number;
  /** The browser's own interface, not a page's. */
  browserUi: boolean;
  /** PSS in MiB, and its anonymous and shared-memory part. */
  pss: number;
  anon: number;
}

/** The browser's renderer processes. */
function renderers(browserPid: number): Renderer[] {
  const parent = new Map<number, number>();
  const cmd = new Map<number, string>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      cmd.set(Number(name), readFileSync(`/proc/${name}/cmdline`, "utf8"));
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid: number): boolean => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === browserPid) return true;
    return false;
  };
  const out: Renderer[] = [];
  for (const [pid, line] of cmd) {
    if (!line.includes("--type=renderer") || !below(pid)) continue;
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const mib = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) / 1024;
      out.push({ pid, browserUi: line.includes("--top-chrome-webui"), pss: mib("Pss"), anon: mib("Pss_Anon") + mib("Pss_Shmem") });
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/**
 * A page in a browser context of its own, watched through a bare DevTools session
 * (Page, Emulation and Runtime only: no Network domain keeping bodies, none of
 * Playwright's scripts in the page while it starts).
 */
async function openBare(browser: Browser, url: string, atStart: string) {
  const cdp = await browser.newBrowserCDPSession();
  const { browserContextId } = await cdp.send("Target.createBrowserContext", { disposeOnDetach: true });
  const { targetId } = await cdp.send("Target.createTarget", { url: "about:blank", browserContextId });
  const { sessionId } = await cdp.send("Target.attachToTarget", { targetId, flatten: false });
  let next = 1;
  const waiting = new Map<number, (result: unknown) => void>();
  cdp.on("Target.receivedMessageFromTarget", (e) => {
    const message = JSON.parse(e.message) as { id?: number; result?: unknown };
    if (message.id === undefined) return;
    waiting.get(message.id)?.(message.result);
    waiting.delete(message.id);
  });
  const send = (method: string, params: object = {}) =>
    new Promise<unknown>((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      void cdp.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id, method, params }) });
    });
  const value = async (expression: string) =>
    ((await send("Runtime.evaluate", { expression, returnByValue: true })) as { result?: { value?: unknown } }).result?.value;
  await send("Page.enable");
  // The viewport Playwright's pages have (a new target's own is smaller, the narrow layout).
  await send("Emulation.setDeviceMetricsOverride", { width: 1280, height: 720, deviceScaleFactor: 1, mobile: false });
  await send("Page.addScriptToEvaluateOnNewDocument", {
    source: `localStorage.setItem("zindle:note-preview-visible:v1", "1");\n${atStart}`,
  });
  await send("Page.navigate", { url });
  return {
    /** Polls `expression` until it is truthy, and returns it. */
    async until(expression: string, what: string): Promise<unknown> {
      for (const end = Date.now() + 60_000; ; ) {
        const v = await value(expression);
        if (v) return v;
        if (Date.now() > end) throw new Error(`the main window showed no ${what}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    async close() {
      await cdp.send("Target.disposeBrowserContext", { browserContextId }).catch(() => undefined);
      await cdp.detach().catch(() => undefined);
    },
  };
}

/**
 * Opens the main window undriven (above), waits until its list shows rows and one
 * second more, and reads the renderers' memory: the PSS of all of them, and the
 * anonymous part of the page's own (the page renderer with the most of it).
 */
async function pageMemory(browser: Browser, browserPid: number, url: string): Promise<{ pss: number; own: number }> {
  // Renderers of pages closed before are gone first (at most the browser's interface and a spare one stay).
  for (let end = Date.now() + 10_000; renderers(browserPid).length > 2 && Date.now() < end; ) await new Promise((r) => setTimeout(r, 100));
  const page = await openBare(browser, url, "");
  try {
    await page.until('document.querySelectorAll("[data-note-id]").length > 0', "rows");
    await new Promise((r) => setTimeout(r, 1000));
    const now = renderers(browserPid);
    const pages = now.filter((r) => !r.browserUi).sort((a, b) => b.anon - a.anon);
    return { pss: now.reduce((sum, r) => sum + r.pss, 0), own: pages[0]?.anon ?? 0 };
  } finally {
    await page.close();
  }
}

/**
 * The main window opened undriven: the time from navigation to the animation frame
 * in which its first rows are in the document (the frame that paints them), taken in
 * the page as the plain page's build is.
 */
async function firstRowsShown(browser: Browser, url: string): Promise<number> {
  const page = await openBare(
    browser,
    url,
    `new MutationObserver((_, seen) => {
      if (!document.querySelector("[data-note-id]")) return;
      seen.disconnect();
      requestAnimationFrame(() => { window.__firstRowsMs = performance.now(); });
    }).observe(document, { subtree: true, childList: true });`,
  );
  try {
    return (await page.until("window.__firstRowsMs", "rows")) as number;
  } finally {
    await page.close();
  }
}

/** The main window in a page Playwright drives, its list shown. */
async function openMain(browser: Browser, host: Host): Promise<Page> {
  const context = await browser.newContext();
  await context.addInitScript(() => window.localStorage.setItem("zindle:note-preview-visible:v1", "1"));
  const page = await context.newPage();
  const socketUp = new Promise<void>((resolve) => page.once("websocket", () => setTimeout(resolve, 250)));
  await page.goto(await host.waitForWindow("main"));
  await page.waitForFunction(() => document.querySelectorAll("[data-note-id]").length > 0, undefined, { polling: "raf", timeout: 60_000 });
  await socketUp;
  return page;
}

interface Watched {
  /** From the save's first request (notes_get, notes_update) to the frame after the row showed it. */
  shownMs: number;
  /** From the end of notes_update's answer to that frame: the page's own part. */
  pageMs: number;
  /** The longest wait of a 4 ms timer until the re-lists were applied. */
  blockMs: number;
}

/**
 * Watches the page from now on (`watched` gives the result): the save's requests
 * (the page's own polls of other state do not count), the frame after the row of
 * `id` shows `marker` (as its title with `titleOnly`), and the main thread's longest
 * block until `settled` notes_list requests have completed (0 to wait for none).
 */
function watchSave(page: Page, id: string, marker: string, titleOnly: boolean, settled: number) {
  return page.evaluate(
    ({ id, marker, titleOnly, settled }) => {
      const w = window as unknown as { __benchWatch?: Promise<Watched> };
      const begun = performance.now();
      const row = () => document.querySelector(`[data-note-id="${CSS.escape(id)}"]`);
      const shows = () => {
        const r = row();
        if (!r) return false;
        if (titleOnly) return r.querySelector("[data-note-title]")?.textContent === marker;
        return r.textContent?.includes(marker) ?? false;
      };
      let firstRequest = Number.POSITIVE_INFINITY;
      let answered = Number.POSITIVE_INFINITY;
      const note = (e: PerformanceEntry) => {
        if (e.startTime < begun || !/\/__zv\/invoke\/notes_(get|update)$/.test(e.name)) return;
        firstRequest = Math.min(firstRequest, e.startTime);
        if (e.name.endsWith("/notes_update")) answered = Math.min(answered, (e as PerformanceResourceTiming).responseEnd);
      };
      let lists = 0;
      let listsDone: () => void = () => {};
      const allListed = new Promise<void>((resolve) => (listsDone = resolve));
      if (settled === 0) listsDone();
      const requests = new PerformanceObserver((entries) => {
        for (const e of entries.getEntries()) {
          note(e);
          if (e.startTime >= begun && e.name.endsWith("/__zv/invoke/notes_list") && ++lists >= settled) listsDone();
        }
      });
      requests.observe({ type: "resource" });
      let blockMs = 0;
      let last = performance.now();
      const tick = setInterval(() => {
        const now = performance.now();
        blockMs = Math.max(blockMs, now - last - 4);
        last = now;
      }, 4);
      const shown = new Promise<number>((resolve) => {
        const observer = new MutationObserver(() => {
          if (!shows()) return;
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now()));
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      let shownYet = false;
      void shown.then(() => (shownYet = true));
      const timeout = new Promise<never>((_, reject) =>
        setTimeout(() => reject(new Error(`save not seen: row shown ${shownYet}, re-lists ${lists}/${settled}, row: ${row()?.textContent}`)), 30_000),
      );
      w.__benchWatch = Promise.race([
        (async () => {
          const at = await shown;
          await allListed;
          // The frame after the last re-list, and the observer's delivery of every request.
          await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
          clearInterval(tick);
          // Resource entries arrive late; the save's answer is among them.
          while (answered === Number.POSITIVE_INFINITY) {
            requests.takeRecords().forEach(note);
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
          requests.disconnect();
          return { shownMs: at - firstRequest, pageMs: at - answered, blockMs };
        })(),
        timeout,
      ]);
    },
    { id, marker, titleOnly, settled },
  );
}

function watched(page: Page): Promise<Watched> {
  return page.evaluate(() => (window as unknown as { __benchWatch: Promise<Watched> }).__benchWatch);
}

/** A save sent as another window would, timed until the row of `id` shows `marker`. */
async function otherWindowSave(page: Page, id: string, request: object, marker: string): Promise<Watched> {
  await watchSave(page, id, marker, false, 0);
  await page.evaluate(
    async ({ id, request }) => {
      const token = sessionStorage.getItem("zv-window-token") ?? "";
      const response = await fetch("/__zv/invoke/notes_update", {
        method: "POST",
        headers: { "content-type": "application/json", "x-zv-window": token },
        body: JSON.stringify({ id, request }),
      });
      // Read whole: only then is the request's timing entry made.
      await response.text();
      if (!response.ok) throw new Error(`notes_update: ${response.status}`);
    },
    { id, request },
  );
  return watched(page);
}

/** The plain page: parses the listed JSON and builds one simple row per note, laid out. */
async function plainPageBuild(browser: Browser, listed: string): Promise<number> {
  const page = await browser.newPage();
  const times: number[] = [];
  for (let r = 0; r < RUNS; r++) {
    await page.setContent("<!doctype html><body style='margin:0'><div id='list' style='width:280px;height:100vh;overflow:auto'></div></body>");
    times.push(
      await page.evaluate(async (text) => {
        const t0 = performance.now();
        const notes = JSON.parse(text) as { id: string; title: string; preview: string; updatedAt: string; wordCount: number }[];
        const list = document.getElementById("list")!;
        const frag = document.createDocumentFragment();
        for (const n of notes) {
          const row = document.createElement("div");
          row.dataset.noteId = n.id;
          row.style.padding = "8px 12px";
          const title = document.createElement("div");
          title.textContent = n.title;
          const preview = document.createElement("p");
          preview.textContent = n.preview;
          const meta = document.createElement("div");
          meta.textContent = `${n.wordCount} · ${n.updatedAt.slice(0, 16)}`;
          row.append(title, preview, meta);
          frag.append(row);
        }
        list.replaceChildren(frag);
        void list.offsetHeight;
        await new Promise((resolve) => requestAnimationFrame(resolve));
        return performance.now() - t0;
      }, listed),
    );
  }
  await page.close();
  return median(times);
}

test("the interface at scale", async () => {
  test.setTimeout(Number(process.env.ZV_BENCH_TIMEOUT ?? 15 * 60_000));
  const server = await chromium.launchServer({ executablePath: process.env.ZV_CHROMIUM ?? "/usr/bin/chromium" });
  const browserPid = server.process().pid!;
  const browser = await chromium.connect(server.wsEndpoint());
  const big = makeData(NOTES);
  const small = makeData(10);
  try {
    const host = await startHost({ dataDir: big });
    try {
      const first: number[] = [];
      for (let r = 0; r < RUNS; r++) first.push(await firstRowsShown(browser, await host.waitForWindow("main")));
      const page = await openMain(browser, host);
      const listed = (await invokeFromPage(page, "notes_list")).body as { id: string; title: string; category: string }[];
      const plain = await plainPageBuild(browser, JSON.stringify(listed));
            rows.push({ name: "list rendered", now: median(first), limit: plain, unit: "ms", against: "a plain page building every row" });


      // The bench's own notes outside the (collapsed) category; the first start adds
      // the guide note, a rich-text one.
      const mine = listed.filter((n) => n.title.startsWith("Note number ") && n.category === "");
      const openFromList = async (note: { id: string; title: string }) => {
        await page.locator(`[data-note-id="${note.id}"] [role=button]`).first().click({ timeout: 30_000 });
        await page.waitForFunction((t) => (document.querySelector("[data-note-title-input]") as HTMLInputElement | null)?.value === t, note.title);
        await page.waitForTimeout(300);
      };
      // Sorted by creation (the default), saved notes keep their rows' places.
      await openFromList(mine[0]);
      const source = page.locator("[data-editor-area] textarea[data-md-source]");
      await source.click();
      // At the start: the row's preview shows the first words.
      await page.keyboard.press("Control+Home");
      const blocks: number[] = [];
      // Runs `act` five times (it ends with the edit made), each time timing the save.
      const ownSaves = async (act: (r: number) => Promise<{ id: string; marker: string; titleOnly: boolean }>) => {
        const shown: number[] = [];
        const inPage: number[] = [];
        for (let r = 0; r < RUNS; r++) {
          const { id, marker, titleOnly } = await act(r);
          await watchSave(page, id, marker, titleOnly, 1);
          const { shownMs, pageMs, blockMs } = await watched(page);
          shown.push(shownMs);
          inPage.push(pageMs);
          blocks.push(blockMs);
          await page.waitForTimeout(300);
        }
        return { shown: median(shown), inPage: median(inPage) };
      };
      const autosave = await ownSaves(async (r) => {
        const marker = `autosave${r}x${Date.now()}`;
        // The typing ends before the watch: its own work is not the save's.
        await page.keyboard.type(`${marker} `);
        await page.keyboard.press("Control+Home");
        return { id: mine[0].id, marker, titleOnly: false };
      });
      rows.push({ name: "own autosave shown", now: autosave.shown, limit: plain, unit: "ms", against: "the plain page's build" });
      rows.push({ name: "  of it in the page", now: autosave.inPage, limit: plain, unit: "ms", against: "after notes_update answered" });

      const rename = await ownSaves(async (r) => {
        const target = mine[5 + r];
        await openFromList(target);
        const renamed = `Renamed ${r} ${Date.now()}`;
        await page.locator("[data-note-title-input]").fill(renamed);
        return { id: target.id, marker: renamed, titleOnly: true };
      });
      rows.push({ name: "own rename shown", now: rename.shown, limit: plain, unit: "ms", against: "the plain page's build" });
      rows.push({ name: "  of it in the page", now: rename.inPage, limit: plain, unit: "ms", against: "after notes_update answered" });
      rows.push({ name: "longest block", now: median(blocks), limit: plain, unit: "ms", against: "in the own saves, re-list included" });

      const other: number[] = [];
      const otherPage: number[] = [];
      for (let r = 0; r < RUNS; r++) {
        const target = mine[10 + r];
        const marker = `other${r}x${Date.now()}`;
        const request = { title: target.title, content: `# ${target.title}\n\n${marker} more words.\n`, category: "", format: "markdown" };
        const { shownMs, pageMs } = await otherWindowSave(page, target.id, request, marker);
        other.push(shownMs);
        otherPage.push(pageMs);
        await page.waitForTimeout(300);
      }
      rows.push({ name: "other window's save", now: median(other), limit: plain, unit: "ms", against: "the plain page's build" });
      rows.push({ name: "  of it in the page", now: median(otherPage), limit: plain, unit: "ms", against: "after notes_update answered" });

      await page.context().close();
      const memoryBig = await pageMemory(browser, browserPid, await host.waitForWindow("main"));
      const smallHost = await startHost({ dataDir: small });
      try {
        // The small data directory's first start makes the guide note: start it once before.
        await (await openMain(browser, smallHost)).context().close();
        const memorySmall = await pageMemory(browser, browserPid, await smallHost.waitForWindow("main"));
        rows.push({ name: "renderer memory (PSS)", now: memoryBig.pss, limit: memorySmall.pss, unit: "MiB", against: "the app with 10 notes" });
        rows.push({ name: "  the page's own", now: memoryBig.own, limit: memorySmall.own, unit: "MiB", against: "anonymous and shared memory" });
      } finally {
        await smallHost.stop();
      }
    } finally {
      await host.stop();
    }
  } finally {
    await browser.close();
    await server.close();
    rmSync(big, { recursive: true, force: true });
    rmSync(small, { recursive: true, force: true });
  }
  report();
});
