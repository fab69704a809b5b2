// Note content made to run script, against the real host: a rich-text note file and a
// Markdown note file as another device's sync leaves them, and HTML pasted from a web
// page, shown in the main window's editor, the Markdown preview and split view, and the
// desktop tiles with and without tile Markdown rendering. The pages are loaded without
// their script policy, so what keeps each payload from running is the interface's own
// cleaning; nothing of it may run, and no handler or script address may reach the page.
// A Markdown note nested deep enough to overflow the renderer leaves the window working.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "@playwright/test";
import { pasteTexts } from "./fixtures/clipboard";
import { storedNotes } from "./fixtures/dataFolder";
import { expect, invokeFromPage, startHost, test, saveSettings } from "./fixtures/host";

/** Script text that records its name in the window it runs in. */
const ran = (name: string) => `top.__ran.push('${name}')`;

// Each payload names itself; the links carry their name as text so a click can find them.
const HOSTILE_HTML = [
  `<script>${ran("script")}</script>`,
  `<img src="x" onerror="${ran("img-quoted")}">`,
  `<img src=x onerror=${ran("img-bare").replace(/'/g, "`")}>`,
  `<img src=x onerror\n="${ran("img-newline")}">`,
  `<iframe srcdoc="<script>${ran("srcdoc")}</script>"></iframe>`,
  `<svg onload="${ran("svg")}"><rect width="4" height="4"></rect></svg>`,
  `<svg><animate onbegin="${ran("animate")}" attributeName="x" dur="1s"></animate></svg>`,
  `<details open ontoggle="${ran("details")}">d</details>`,
  `<input autofocus onfocus="${ran("input")}">`,
  `<video><source onerror="${ran("video")}"></video>`,
  `<object data="javascript:${ran("object")}"></object><embed src="javascript:${ran("embed")}">`,
  `<math><mtext><table><mglyph><style><img src=x onerror="${ran("mxss")}">`,
  `<scr<script>ipt>${ran("nested")}</scr</script>ipt>`,
  `<meta http-equiv="refresh" content="0;url=javascript:${ran("meta")}">`,
  `<form action="javascript:${ran("form")}"><button>form</button></form>`,
  `<a href="javascript:${ran("href")}">jslink</a>`,
  `<a href="jav&#x09;ascript:${ran("href-entity")}">jslink2</a>`,
  `<a href="data:text/html,<script>${ran("data")}</script>">datalink</a>`,
  `<a href="file:///etc/passwd">filelink</a>`,
  `<a href="/__zv/asset/%2Fetc%2Fpasswd">applink</a>`,
  `<a href="index.html?view=settings">rellink</a>`,
  `<base href="javascript:/">`,
  `<style>body{display:none}</style>`,
];
const LINK_TEXTS = ["jslink", "jslink2", "datalink", "filelink", "applink", "rellink", "form", "mdlink", "mdrellink"];

const MARKDOWN = [
  ...HOSTILE_HTML,
  `[mdlink](javascript:${ran("md-link")})`,
  "[mdrellink](index.html?view=settings)",
  "![pic](javascript:1)",
  `$\\href{javascript:${ran("katex")}}{k}$`,
  "```html",
  `<script>${ran("code")}</script>`,
  "```",
].join("\n\n");

const RICH_ID = "00000001-0000-4000-8000-0000000000a1";
const MD_ID = "00000001-0000-4000-8000-0000000000a2";

/** Writes the two hostile notes' files, as a sync delivers them. */
function deliverNotes(dataDir: string) {
  writeFileSync(path.join(dataDir, "notes", `${RICH_ID}.html`), `<p>rich text</p>${HOSTILE_HTML.join("")}`);
  writeFileSync(path.join(dataDir, "notes", `${MD_ID}.md`), `# Markdown\n\n${MARKDOWN}\n`);
}

function hostileDataDir(): string {
  const dataDir = mkdtempSync(path.join(tmpdir(), "zv-hostile-"));
  mkdirSync(path.join(dataDir, "notes"));
  deliverNotes(dataDir);
  const at = new Date(Date.UTC(2026, 0, 1)).toISOString();
  const note = (id: string, title: string, fileName: string, format: string) => ({
    ...{ id, title, fileName, category: "", createdAt: at, updatedAt: at, wordCount: 1, preview: title },
    ...{ manualOrder: 0, pinned: false, parentId: null, format },
  });
  const notes = [
    note(RICH_ID, "Rich", `${RICH_ID}.html`, "html"),
    note(MD_ID, "Markdown", `${MD_ID}.md`, "markdown"),
  ];
  writeFileSync(path.join(dataDir, "metadata.json"), JSON.stringify({ notes }, null, 2));
  const expanded = { x: 200, y: 200, width: 320, height: 320 };
  const tiles = Object.fromEntries([RICH_ID, MD_ID].map((id) => [`tile-${id}`, { isOpen: true, expanded, noteId: id }]));
  writeFileSync(path.join(dataDir, "tile-windows.json"), JSON.stringify({ windows: tiles }, null, 2));
  return dataDir;
}

/** What ran in the page, and what of the content it shows could run. */
function inspect(page: Page, content: string) {
  return page.evaluate((selector) => {
    const found: string[] = [];
    for (const box of Array.from(document.querySelectorAll(selector))) {
      for (const el of Array.from(box.querySelectorAll("*"))) {
        if (/^(script|iframe|object|embed|form|meta|base|style|svg)$/i.test(el.localName) && !el.closest(".katex")) {
          found.push(el.localName);
        }
        for (const attr of Array.from(el.attributes)) {
          if (/^on/i.test(attr.name) || /^\s*(javascript|data|vbscript):/i.test(attr.value)) found.push(`${el.localName} ${attr.name}`);
        }
      }
    }
    return { ran: (window as unknown as { __ran: string[] }).__ran, found };
  }, content);
}

async function clickLinks(page: Page, content: string) {
  for (const text of LINK_TEXTS) {
    const link = page.locator(content).getByText(text, { exact: true });
    if ((await link.count()) > 0) await link.first().click({ timeout: 2_000 });
  }
}

test("hostile note content runs no script in the editor, the preview or the tiles", async ({ browser }) => {
  test.setTimeout(120_000);
  const dataDir = hostileDataDir();
  const host = await startHost({ dataDir });
  const context = await browser.newContext({ bypassCSP: true });
  await context.addInitScript(() => {
    (window as unknown as { __ran: string[] }).__ran = [];
  });
  try {
    const main = await context.newPage();
    const mainUrl = await host.waitForWindow("main");
    await main.goto(mainUrl);
    await main.waitForFunction(() => sessionStorage.getItem("zv-window-token") !== null);
    for (const tileRenderMarkdown of [false, true]) {
      await saveSettings(main, { tileRenderMarkdown });
      for (const id of [RICH_ID, MD_ID]) {
        // Opening a note in the editor stores it cleaned: each tile gets the files as delivered.
        deliverNotes(dataDir);
        const tile = await context.newPage();
        await tile.goto(await host.waitForWindow(`tile-${id}`));
        const card = "[data-tile-card-body]";
        await expect(tile.locator(card)).toContainText(id === RICH_ID ? "rich text" : "Markdown");
        await clickLinks(tile, card);
        await tile.waitForTimeout(300);
        expect(tile.url(), `tile ${id} stays on its page`).toContain("view=tile");
        expect(await inspect(tile, card), `tile ${id}, tile Markdown ${tileRenderMarkdown}`).toEqual({ ran: [], found: [] });
        await tile.close();
      }
    }

    deliverNotes(dataDir);
    const surface = '[data-rich-surface="true"]';
    await main.locator(`[data-note-id="${RICH_ID}"]`).click();
    await expect(main.locator(surface)).toContainText("rich text");
    await clickLinks(main, surface);
    // Rich text pasted from a web page.
    await main.locator(surface).click();
    await pasteTexts(main.locator(surface), { "text/html": `<p>pasted from the web</p>${HOSTILE_HTML.join("")}`, "text/plain": "pasted" });
    await expect(main.locator(surface)).toContainText("pasted from the web");
    await main.waitForTimeout(500);
    expect(await inspect(main, surface)).toEqual({ ran: [], found: [] });

    await main.locator(`[data-note-id="${MD_ID}"]`).click();
    const preview = "[data-editor-area] [data-md-preview]";
    for (const mode of ["分栏", "预览"]) {
      await main.locator("[data-editor-bar]").getByText(mode, { exact: true }).click();
      await expect(main.locator(preview)).toContainText("Markdown");
      await expect(main.locator(`${preview} .katex`).first()).toBeVisible();
      await clickLinks(main, preview);
      await main.waitForTimeout(300);
      expect(await inspect(main, preview), mode).toEqual({ ran: [], found: [] });
      expect(new URL(main.url()).search, mode).toBe("");
    }

    expect(new URL(main.url()).pathname).toBe("/index.html");
  } finally {
    await context.close();
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

// Note content may carry any class name, among them the interface's own layout classes:
// a synced note so styled must stay inside its own area, or it covers the window's note
// list and buttons (the main window opens the note at start) and takes every click.
test("note content styled to cover the window covers only the note's own area", async ({ browser }) => {
  const cover = `<div class="fixed inset-0 z-50" style="background-color:#ffe58f">cover</div>`;
  const dataDir = hostileDataDir();
  writeFileSync(path.join(dataDir, "notes", `${RICH_ID}.html`), `<p>rich text</p>${cover}`);
  writeFileSync(path.join(dataDir, "notes", `${MD_ID}.md`), `# Markdown\n\n${cover}\n`);
  const host = await startHost({ dataDir });
  /** The controls outside the note's content whose middle the content takes. */
  const covered = (page: Page, content: string) =>
    page.evaluate((selector) => {
      const taken: string[] = [];
      for (const control of Array.from(document.querySelectorAll<HTMLElement>("button, [role=radio], [data-note-id]"))) {
        const box = control.getBoundingClientRect();
        if (box.width === 0 || box.height === 0 || control.closest(selector)) continue;
        const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
        if (hit?.closest(selector)) taken.push(control.getAttribute("aria-label") ?? control.textContent?.slice(0, 20) ?? "");
      }
      return taken;
    }, content);
  try {
    const main = await browser.newPage();
    await main.goto(await host.waitForWindow("main"));
    const surface = '[data-rich-surface="true"]';
    await main.locator(`[data-note-id="${RICH_ID}"]`).dispatchEvent("click");
    await expect(main.locator(surface)).toContainText("cover");
    expect(await covered(main, surface), "rich text note").toEqual([]);
    await main.locator(`[data-note-id="${MD_ID}"]`).click();
    const preview = "[data-editor-area] [data-md-preview] .zindle-md-preview";
    for (const mode of ["分栏", "预览"]) {
      await main.locator("[data-editor-bar]").getByText(mode, { exact: true }).click();
      await expect(main.locator(preview)).toContainText("cover");
      expect(await covered(main, preview), mode).toEqual([]);
    }
    deliverNotes(dataDir);
    writeFileSync(path.join(dataDir, "notes", `${RICH_ID}.html`), `<p>rich text</p>${cover}`);
    const tile = await browser.newPage();
    await tile.goto(await host.waitForWindow(`tile-${RICH_ID}`));
    await expect(tile.locator("[data-tile-card-content]")).toContainText("cover");
    expect(await covered(tile, "[data-tile-card-content]"), "tile").toEqual([]);
  } finally {
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

// A picture from another device, opened as a page in a window (WebKit loads a picture
// dropped on another window of the application): the script in it would hold that
// window's rights on the application's origin.
for (const [name, body] of [
  ["drawing.svg", `<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" fill="tomato"/><script>PAYLOAD</script></svg>`],
  ["page.html", "<p>page</p><script>PAYLOAD</script>"],
] as const) {
  test(`a synced ${name} opened as a window's page runs no script`, async ({ host, openWindow }) => {
    const main = await openWindow("main");
    const folder = path.join(host.dataDir, "images", "00000001-0000-4000-8000-0000000000b1");
    mkdirSync(folder, { recursive: true });
    const file = path.join(folder, name);
    const payload = [
      "document.title = 'ran';",
      "fetch('/__zv/invoke/notes_create', { method: 'POST',",
      "  headers: { 'content-type': 'application/json', 'x-zv-window': sessionStorage.getItem('zv-window-token') || '' },",
      "  body: JSON.stringify({ request: { title: 'written by a picture', content: '', category: '' } }) });",
    ].join("\n");
    writeFileSync(file, body.replace("PAYLOAD", payload));

    const response = await main.goto(new URL(`/__zv/asset/${encodeURIComponent(file)}`, main.url()).href);
    expect(response?.status()).toBe(200);
    await main.waitForTimeout(1_000);
    expect(await main.title()).not.toBe("ran");
    expect(storedNotes(host.dataDir).map((n) => n.title)).not.toContain("written by a picture");
  });
}

// Nesting deep enough to take the parser minutes or overflow the renderer's stack.
test("a Markdown note nested 10,000 levels deep shows in the preview and leaves the window working", async ({ openWindow }) => {
  const page = await openWindow("main");
  const content = ["# 深", ">".repeat(10_000) + " quoted", "- ".repeat(10_000) + "listed", "<div>".repeat(10_000) + "boxed", "after"].join("\n\n");
  expect((await invokeFromPage(page, "notes_create", { request: { title: "深", content, category: "", format: "markdown" } })).status).toBe(200);
  expect((await invokeFromPage(page, "notes_create", { request: { title: "浅", content: "shallow", category: "", format: "markdown" } })).status).toBe(200);
  await page.locator("[data-note-id]", { hasText: "深" }).click();
  await page.getByRole("radio", { name: "预览" }).click();
  const preview = page.locator("[data-editor-area] [data-md-preview]");
  await expect(preview).toContainText("after");
  await expect(preview).toContainText("quoted");
  await page.locator("[data-note-id]", { hasText: "浅" }).click();
  await expect(preview).toContainText("shallow");
});
