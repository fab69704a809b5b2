// Typing in big notes, on the real host (headless backend) in Debian's Chromium: each
// row as now / limit / ratio, medians of five keystrokes (ZV_BENCH_RUNS). Reported,
// never asserted.
//
//   key shown, N lines (VIEW)   a letter typed into a Markdown note of N lines in the
//                               split or the edit-only view: from the keydown event to
//                               the frame after the page's work for it (an animation
//                               frame, then a task); 10 lines against 10,000
//     against a bare text area  the same at 10,000 lines, against a page of nothing but a
//                               text area of the source's text, box and font in the same
//                               browser: the browser's own cost of a key in that much text
//   5 MB paste stored           5 MB of plain text pasted into a rich-text note: from the
//                               paste event to the note's file on disk holding its end
//                               (one paste)
//   key shown, 5 MB rich text   a letter typed into that note afterwards
//
//   cd ui && ZV_HOST_BINARY=../build/src/zindle-vellix npx playwright test -c e2e/bench/playwright.config.ts bigNotes

import { chromium, test, type Page } from "@playwright/test";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startHost } from "../fixtures/host";
import { median, printRows, type BenchRow } from "./rows";

const RUNS = Number(process.env.ZV_BENCH_RUNS ?? 5);
const PASTE_BYTES = 5 * 1024 * 1024;

const rows: BenchRow[] = [];
const report = () => printRows("at big note sizes", rows);

const ids = { small: "00000001-0000-4000-8000-000000000000", lines: "00000002-0000-4000-8000-000000000000", rich: "00000003-0000-4000-8000-000000000000" };

function markdownOf(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    out.push(i % 50 === 0 ? `## Section ${i / 50}` : `Line ${i} with some **bold** words, \`code\` and a [link](x.md).`);
  }
  return out.join("\n") + "\n";
}

/** A data directory with the guide note, a 10-line and a 10,000-line Markdown note and an empty rich-text note. */
function makeData(): string {
  const dir = mkdtempSync(path.join(tmpdir(), "zv-bench-big-"));
  mkdirSync(path.join(dir, "notes"), { recursive: true });
  const at = new Date(Date.UTC(2026, 0, 1)).toISOString();
  const entry = (id: string, title: string, format: string, content: string) => {
    const fileName = `${id}.md`;
    writeFileSync(path.join(dir, "notes", fileName), content);
    return { id, title, fileName, category: "", createdAt: at, updatedAt: at, wordCount: 0, preview: title, manualOrder: 0, pinned: false, parentId: null, format };
  };
  const notes = [
    entry("00000000-0000-4000-8000-000000000000", "云端同步说明", "markdown", "# 云端同步说明\n"),
    entry(ids.small, "Ten lines", "markdown", markdownOf(10)),
    entry(ids.lines, "Ten thousand lines", "markdown", markdownOf(10_000)),
    entry(ids.rich, "Pasted", "html", "<p>start</p>"),
  ];
  writeFileSync(path.join(dir, "metadata.json"), JSON.stringify({ notes }, null, 2));
  return dir;
}

/** Records, for every keydown from now on, the time to the frame after its work. */
async function watchKeys(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __keyShown: number[] };
    w.__keyShown = [];
    document.addEventListener(
      "keydown",
      (e) => {
        const at = e.timeStamp;
        requestAnimationFrame(() => setTimeout(() => w.__keyShown.push(performance.now() - at), 0));
      },
      true,
    );
  });
}

/**
 * A page of one text area with the source's text, box and font, the caret at its end. It
 * is served at the window's own origin (answered here, never asked of the host): Chromium
 * does more for each key in a text area of a web page (its autofill reads the field) than
 * in one of a page of its own.
 */
async function openBareSource(page: Page, origin: string, text: string, box: Record<string, string>) {
  const url = `${origin}/bench-bare-text-area.html`;
  await page.route(url, (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><html><body style='margin:0'><textarea spellcheck='false'></textarea></body></html>" }));
  await page.goto(url);
  await page.evaluate(
    ([value, style]) => {
      const area = document.querySelector("textarea")!;
      Object.assign(area.style, style, { border: "0", outline: "none", resize: "none", boxSizing: "border-box" });
      area.value = value;
    },
    [text, box] as const,
  );
  await page.locator("textarea").click();
  await page.keyboard.press("Control+End");
  await watchKeys(page);
}

/** The source's box and font, to give a bare text area the same. */
function sourceBox(page: Page) {
  return page.locator("[data-editor-area] textarea[data-md-source]").evaluate((area: HTMLTextAreaElement) => {
    const style = getComputedStyle(area);
    return { width: `${area.offsetWidth}px`, height: `${area.offsetHeight}px`, padding: style.padding, fontFamily: style.fontFamily, fontSize: style.fontSize, lineHeight: style.lineHeight };
  });
}

/** Types RUNS letters, each after the page went quiet, and gives the median key-to-frame time. */
async function typeAndTime(page: Page): Promise<number> {
  await page.evaluate(() => ((window as unknown as { __keyShown: number[] }).__keyShown = []));
  for (let r = 0; r < RUNS; r++) {
    await page.keyboard.press("x");
    await page.waitForFunction((n) => (window as unknown as { __keyShown: number[] }).__keyShown.length > n, r, { timeout: 120_000 });
    await page.waitForTimeout(400);
  }
  return median(await page.evaluate(() => (window as unknown as { __keyShown: number[] }).__keyShown));
}

async function openNote(page: Page, id: string) {
  await page.locator(`[data-note-id="${id}"] [role=button]`).first().click({ timeout: 30_000 });
  await page.waitForTimeout(500);
}

test("typing in big notes", async () => {
  test.setTimeout(Number(process.env.ZV_BENCH_TIMEOUT ?? 15 * 60_000));
  const browser = await chromium.launch({ executablePath: process.env.ZV_CHROMIUM ?? "/usr/bin/chromium" });
  const dir = makeData();
  const host = await startHost({ dataDir: dir });
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(await host.waitForWindow("main"));
    await page.locator("[data-note-id]").first().waitFor({ timeout: 60_000 });
    await watchKeys(page);

    for (const [id, lines] of [
      [ids.small, 10],
      [ids.lines, 10_000],
    ] as const) {
      await openNote(page, id);
      for (const [view, label] of [
        ["split", "分栏"],
        ["edit", "编辑"],
      ] as const) {
        await page.getByRole("radio", { name: label }).click();
        const source = page.locator("[data-editor-area] textarea[data-md-source]");
        await source.click();
        await page.keyboard.press("Control+End");
        const now = await typeAndTime(page);
        rows.push({ name: `key shown, ${lines} lines (${view})`, now, limit: 50, unit: "ms", against: "fixed target" });
        if (lines === 10_000) {
          const bare = await page.context().newPage();
          await openBareSource(bare, new URL(page.url()).origin, markdownOf(lines), await sourceBox(page));
          const floor = await typeAndTime(bare);
          await bare.close();
          await page.bringToFront();
          rows.push({ name: "  against a bare text area", now, limit: floor, unit: "ms", against: "a text area alone, same text, box and font" });
        }
      }
    }

    await openNote(page, ids.rich);
    const surface = page.locator('[data-rich-surface="true"]');
    await surface.click();
    await page.keyboard.press("Control+End");
    const line = "Pasted plain text of a long log, line after line, with nothing to clean in it.\n";
    const text = line.repeat(Math.ceil(PASTE_BYTES / line.length)) + "END-OF-PASTE";
    // A save names the file after the title: the index says which file holds the note.
    const noteFile = () => {
      const index = JSON.parse(readFileSync(path.join(dir, "metadata.json"), "utf8")) as { notes: { id: string; fileName: string }[] };
      return path.join(dir, "notes", index.notes.find((n) => n.id === ids.rich)!.fileName);
    };
    const pasted = await page.evaluate((t) => {
      const data = new DataTransfer();
      data.setData("text/plain", t);
      const target = document.querySelector('[data-rich-surface="true"]')!;
      const at = performance.now();
      target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      return Date.now() - (performance.now() - at);
    }, text);
    const deadline = Date.now() + 5 * 60_000;
    let stored = NaN;
    while (Date.now() < deadline) {
      const file = noteFile();
      if (existsSync(file) && statSync(file).size >= PASTE_BYTES && readFileSync(file, "utf8").includes("END-OF-PASTE")) {
        stored = Date.now() - pasted;
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    // Not stored within five minutes: reported as NaN, and the keystroke row is left out.
    rows.push({ name: "5 MB paste stored", now: stored, limit: 5000, unit: "ms", against: "fixed target" });
    if (!Number.isNaN(stored)) rows.push({ name: "key shown, 5 MB rich text", now: await typeAndTime(page), limit: 100, unit: "ms", against: "fixed target" });
  } finally {
    report();
    await host.stop();
    await browser.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
