// The interface at scale, on the real host (headless backend) in Debian's Chromium:
// a data directory of 10,000 notes (ZV_BENCH_NOTES), each row as now / limit /
// ratio, medians of five runs. Reported, never asserted.
//
//   list rendered      navigation to the first rows of the list on screen, against
//                      a plain page building every row of the same list
//   autosave cycle     a save of the open note as the page sends it, the
//                      notes-changed event, the re-list and the row showing the
//                      new text; against the plain page's build
//   rename in the list a note renamed and its row showing the new title; same limit
//   renderer memory    PSS of Chromium's renderer processes with the list shown,
//                      against the same with 10 notes
//
//   cd ui && ZV_HOST_BINARY=../build/src/zindle-vellix npx playwright test -c e2e/bench/playwright.config.ts

import { chromium, test, type Browser, type Page } from "@playwright/test";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { invokeFromPage, startHost, type Host } from "../fixtures/host";

const NOTES = Number(process.env.ZV_BENCH_NOTES ?? 10_000);
const RUNS = 5;

interface Row {
  name: string;
  now: number;
  limit: number;
  unit: string;
  against: string;
}
const rows: Row[] = [];

function median(values: number[]): number {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

function report() {
  const pad = (text: string, n: number) => text.padStart(n);
  console.log(`at ${NOTES} notes`.padEnd(24) + pad("now", 14) + pad("limit", 14) + pad("ratio", 9));
  for (const r of rows) {
    console.log(
      r.name.padEnd(24) +
        pad(`${r.now.toFixed(1)} ${r.unit}`, 14) +
        pad(`${r.limit.toFixed(1)} ${r.unit}`, 14) +
        pad(`${(r.now / r.limit).toFixed(2)}x`, 9) +
        `  (${r.against})`,
    );
  }
}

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

/** PSS in MiB of the browser's renderer processes. */
function rendererPss(browserPid: number): number {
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
  let kib = 0;
  for (const [pid, line] of cmd) {
    if (!line.includes("--type=renderer") || !below(pid)) continue;
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (m) kib += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

async function openMain(browser: Browser, host: Host): Promise<{ page: Page; firstRowsMs: number }> {
  const context = await browser.newContext();
  await context.addInitScript(() => window.localStorage.setItem("zindle:note-preview-visible:v1", "1"));
  const page = await context.newPage();
  const socketUp = new Promise<void>((resolve) => page.once("websocket", () => setTimeout(resolve, 250)));
  await page.goto(await host.waitForWindow("main"));
  await page.waitForFunction(() => document.querySelectorAll("[data-note-id]").length > 0, undefined, { polling: "raf", timeout: 60_000 });
  const firstRowsMs = await page.evaluate(() => performance.now());
  await socketUp;
  return { page, firstRowsMs };
}

/** A save as the page sends it, timed until the row of `id` shows `marker`. */
function savedUntilShown(page: Page, id: string, request: object, marker: string): Promise<number> {
  return page.evaluate(
    async ({ id, request, marker }) => {
      const shows = () => document.querySelector(`[data-note-id="${CSS.escape(id)}"]`)?.textContent?.includes(marker) ?? false;
      const t0 = performance.now();
      const shown = new Promise<number>((resolve) => {
        const observer = new MutationObserver(() => {
          if (!shows()) return;
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now()));
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      const token = sessionStorage.getItem("zv-window-token") ?? "";
      const response = await fetch("/__zv/invoke/notes_update", {
        method: "POST",
        headers: { "content-type": "application/json", "x-zv-window": token },
        body: JSON.stringify({ id, request }),
      });
      if (!response.ok) throw new Error(`notes_update: ${response.status}`);
      return (await shown) - t0;
    },
    { id, request, marker },
  );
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
  test.setTimeout(15 * 60_000);
  const server = await chromium.launchServer({ executablePath: process.env.ZV_CHROMIUM ?? "/usr/bin/chromium" });
  const browserPid = server.process().pid!;
  const browser = await chromium.connect(server.wsEndpoint());
  const big = makeData(NOTES);
  const small = makeData(10);
  try {
    const host = await startHost({ dataDir: big });
    try {
      const first: number[] = [];
      let page: Page | null = null;
      for (let r = 0; r < RUNS; r++) {
        if (page) await page.context().close();
        const opened = await openMain(browser, host);
        first.push(opened.firstRowsMs);
        page = opened.page;
      }
      const listed = (await invokeFromPage(page!, "notes_list")).body as { id: string; title: string }[];
      const plain = await plainPageBuild(browser, JSON.stringify(listed));
      rows.push({ name: "list rendered", now: median(first), limit: plain, unit: "ms", against: "a plain page building every row" });

      await page!.waitForTimeout(1000);
      const pssBig = rendererPss(browserPid);

      // The open note is the newest; its saves keep it first.
      const openId = listed[0].id;
      const autosave: number[] = [];
      for (let r = 0; r < RUNS; r++) {
        const marker = `autosave${r}x${Date.now()}`;
        const request = { title: listed[0].title, content: `# ${listed[0].title}\n\n${marker} more words.\n`, category: "", format: "markdown" };
        autosave.push(await savedUntilShown(page!, openId, request, marker));
      }
      rows.push({ name: "autosave cycle", now: median(autosave), limit: plain, unit: "ms", against: "the plain page's build" });

      const rename: number[] = [];
      for (let r = 0; r < RUNS; r++) {
        const target = listed[5 + r];
        const title = `Renamed ${r} ${Date.now()}`;
        const request = { title, content: `# ${title}\n\nbody\n`, category: "", format: "markdown" };
        rename.push(await savedUntilShown(page!, target.id, request, title));
      }
      rows.push({ name: "rename in the list", now: median(rename), limit: plain, unit: "ms", against: "the plain page's build" });

      await page!.context().close();
      const smallHost = await startHost({ dataDir: small });
      try {
        const opened = await openMain(browser, smallHost);
        await opened.page.waitForTimeout(1000);
        const pssSmall = rendererPss(browserPid);
        rows.push({ name: "renderer memory (PSS)", now: pssBig, limit: pssSmall, unit: "MiB", against: "the app with 10 notes" });
        await opened.page.context().close();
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
