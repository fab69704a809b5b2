// A big rich-text note in the main window against the real host: its blocks off
// screen are skipped by the browser (laid out, painted and read for input methods
// only near the view), and everything a user does with the note stays as it was:
// where the view stands, typing at the caret, the toolbar, select all and copy, and
// the in-note search.
import type { Page } from "@playwright/test";
import { pasteTexts } from "./fixtures/clipboard";
import { storedText } from "./fixtures/dataFolder";
import { expect, invokeFromPage, test } from "./fixtures/host";

const LINES = 900;
// About 330 KB of markup in 900 paragraphs of a few lines each: a big note whose blocks are skipped.
const lineText = (i: number) => `line ${i} of a big note, long enough to count${", and then some more words".repeat(12)}`;
const BIG = Array.from({ length: LINES }, (_, i) => `<p>${lineText(i)}</p>`).join("");

const surface = (page: Page) => page.locator('[data-rich-surface="true"]');

const stored = (dataDir: string, id: string) => storedText(dataDir, (n) => n.id === id);

/** Opens a new big note and waits until its blocks off screen are skipped. */
async function openBig(page: Page): Promise<string> {
  const made = await invokeFromPage(page, "notes_create", { request: { title: "大的", content: BIG, category: "" } });
  expect(made.status).toBe(200);
  await page.locator("[data-note-id]", { hasText: "大的" }).click();
  await expect(surface(page)).toContainText(`line ${LINES - 1} of a big note`);
  await expect(surface(page)).toHaveAttribute("data-offscreen-blocks", "skip", { timeout: 30_000 });
  return (made.body as { id: string }).id;
}

/** The paragraph at the surface's top left corner and how far it stands from the surface's top. */
const atTop = (page: Page) =>
  surface(page).evaluate((el) => {
    const box = el.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + 20, box.top + 30)?.closest("p");
    return { text: hit?.textContent ?? "", offset: hit ? Math.round(hit.getBoundingClientRect().top - box.top) : NaN, scrollTop: el.scrollTop };
  });

test("a big note's blocks off screen are skipped without moving the view or its length", async ({ openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  await openBig(page);
  const skipped = await surface(page).evaluate((el) => {
    el.scrollTop = el.scrollHeight * 0.6;
    return el.scrollHeight;
  });
  await page.waitForTimeout(300);
  const there = await atTop(page);
  expect(there.text).toMatch(/^line \d+ of a big note/);
  // Every block rendered, as without skipping: the same length, and the same line where the view stands.
  await surface(page).evaluate((el) => el.removeAttribute("data-offscreen-blocks"));
  await page.waitForTimeout(300);
  expect(Math.abs((await surface(page).evaluate((el) => el.scrollHeight)) - skipped)).toBeLessThanOrEqual(2);
  expect(await atTop(page)).toEqual(there);
});

test("blocks put into a big note off screen take their real height", async ({ openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  await openBig(page);
  // Forty paragraphs of six lines each come in far below the view, as an undo or a paste puts them.
  const height = await surface(page).evaluate(async (el) => {
    const blocks = Array.from({ length: 40 }, (_, i) => {
      const p = document.createElement("p");
      p.innerHTML = Array.from({ length: 6 }, (_, j) => `added ${i}.${j}`).join("<br>");
      return p;
    });
    el.children[600].after(...blocks);
    await new Promise((resolve) => setTimeout(resolve, 500));
    return el.scrollHeight;
  });
  await surface(page).evaluate((el) => el.removeAttribute("data-offscreen-blocks"));
  await page.waitForTimeout(300);
  expect(Math.abs((await surface(page).evaluate((el) => el.scrollHeight)) - height)).toBeLessThanOrEqual(2);
});

test("in a big note, typing at its start, middle and end, a format button at its end and undo act at the caret", async ({ host, openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  const id = await openBig(page);
  await surface(page).click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.type("AAA");
  // A block scrolled into view is laid out at the next frame, and a user clicks what is shown.
  const middle = surface(page).locator("p", { hasText: "line 450 of a big note" });
  await middle.scrollIntoViewIfNeeded();
  await page.evaluate(() => new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(shown))));
  await middle.click({ position: { x: 4, y: 4 } });
  await page.keyboard.press("Home");
  await page.keyboard.type("MMM");
  // The pending text is reported and stored meanwhile; the caret stays where it was.
  await expect.poll(() => stored(host.dataDir, id), { timeout: 30_000 }).toContain("MMMline 450 of");
  await page.keyboard.type("NNN");
  await page.keyboard.press("Control+End");
  await page.keyboard.type("ZZZ");
  await page.locator('[data-editor-tool="bold"]').click();
  await page.keyboard.type("BBB");
  // Undo takes back the last letters typed (the engine keeps the first one after the
  // button in the step before) and redo brings them again.
  const last = () => surface(page).evaluate((el) => el.lastElementChild?.textContent ?? "");
  await page.keyboard.press("Control+z");
  await expect.poll(last).toMatch(new RegExp(`^${lineText(LINES - 1)}ZZZB?$`));
  await page.keyboard.press("Control+y");
  await expect.poll(last).toBe(`${lineText(LINES - 1)}ZZZBBB`);
  await page.keyboard.press("Control+S");
  await expect
    .poll(() => stored(host.dataDir, id), { timeout: 30_000 })
    .toMatch(new RegExp(`<p>AAAline 0 of [^<]*</p>.*<p>MMMNNN${lineText(450)}</p>.*<p>${lineText(LINES - 1)}ZZZ<(b|strong)>BBB</\\1></p>$`, "s"));
});

test("select all and copy in a big note takes every line", async ({ openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await openBig(page);
  await surface(page).click();
  await page.keyboard.press("Control+a");
  const lines = (text: string) => text.split("\n").filter((line) => line.trim() !== "");
  const selected = lines(await page.evaluate(() => document.getSelection()?.toString() ?? ""));
  expect(selected).toHaveLength(LINES);
  expect(selected.at(-1)).toBe(lineText(LINES - 1));
  await page.keyboard.press("Control+c");
  const copied = lines(await page.evaluate(() => navigator.clipboard.readText()));
  expect(copied).toHaveLength(LINES);
  expect(copied[LINES / 2]).toBe(lineText(LINES / 2));
});

test("the in-note search of a big note shows a line far down", async ({ openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  await openBig(page);
  await page.locator("[data-note-search-open]").click();
  await page.locator("[data-note-search-input]").fill("line 821 of");
  const hit = surface(page).locator('mark[data-search-mark="true"]');
  await expect(hit).toHaveCount(1);
  await expect(hit).toBeInViewport();
  await expect(hit).toHaveText("line 821 of");
});

// The engine inserts pasted paragraphs into an empty paragraph (as a picture leaves after
// it, or a note emptied by select all and delete) one at a time, in a time that grows with
// the square of their number: three thousand took a minute.
test("a web page of thousands of paragraphs pasted into an empty line goes in at once, whole and in order", async ({ host, openWindow }) => {
  test.setTimeout(180_000);
  const page = await openWindow("main");
  const made = await invokeFromPage(page, "notes_create", { request: { title: "贴", content: "<p>start</p><p><br></p><p>end</p>", category: "" } });
  expect(made.status).toBe(200);
  await page.locator("[data-note-id]", { hasText: "贴" }).click();
  await expect(surface(page)).toContainText("start");
  await surface(page).locator("p").nth(1).click();
  const pasted = Array.from({ length: 3_000 }, (_, i) => `<p style="margin:0">paragraph ${i} <b>of</b> <a href="https://web.example/${i}">a page</a></p>`).join("\n");
  const started = Date.now();
  await pasteTexts(surface(page), { "text/html": `<html><body>${pasted}</body></html>`, "text/plain": "pasted" });
  expect(Date.now() - started).toBeLessThan(10_000);
  const lines = await surface(page).evaluate((el) => Array.from(el.children, (child) => child.textContent));
  expect(lines).toEqual(["start", ...Array.from({ length: 3_000 }, (_, i) => `paragraph ${i} of a page`), "end"]);
  await page.keyboard.type("!");
  await page.keyboard.press("Control+S");
  await expect
    .poll(() => stored(host.dataDir, (made.body as { id: string }).id), { timeout: 30_000 })
    .toMatch(/^<p>start<\/p><p>paragraph 0 <b>of<\/b> a page<\/p>.*<p>paragraph 2999 <b>of<\/b> a page!<\/p><p>end<\/p>$/s);
});

// Skipping the blocks off screen costs both engines time in the square of the number of
// blocks, on opening and on every frame after: a note of thousands of short paragraphs
// took seconds per thousand more. Such a note skips none.
const shortLine = (i: number) => `paragraph ${i} of a note of many short paragraphs, each one line long, enough to count it up, and a few words more`;
const shortNote = (n: number) => Array.from({ length: n }, (_, i) => `<p>${shortLine(i)}</p>`).join("");

test("a big note of thousands of short paragraphs opens in a time that grows with its length, and finds, types and saves at its end", async ({ host, openWindow }) => {
  test.setTimeout(180_000);
  const page = await openWindow("main");
  const open = async (n: number) => {
    const made = await invokeFromPage(page, "notes_create", { request: { title: `短${n}`, content: shortNote(n), category: "" } });
    expect(made.status).toBe(200);
    const started = Date.now();
    await page.locator("[data-note-id]", { hasText: `短${n}` }).click();
    await expect(surface(page)).toContainText(shortLine(n - 1), { timeout: 120_000 });
    await page.evaluate(() => new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(shown))));
    return { id: (made.body as { id: string }).id, ms: Date.now() - started };
  };
  // Both big (about 300 KB and 1.2 MB of markup).
  const small = await open(2_500);
  const large = await open(10_000);
  // Four times the paragraphs: about four times as long in proportion, sixteen in the square.
  expect(large.ms / Math.max(small.ms, 1)).toBeLessThan(8);

  await page.locator("[data-note-search-open]").click();
  await page.locator("[data-note-search-input]").fill("paragraph 9321 of");
  const hit = surface(page).locator('mark[data-search-mark="true"]');
  await expect(hit).toHaveCount(1);
  await expect(hit).toBeInViewport();
  await surface(page).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("ZZZ");
  await page.keyboard.press("Control+S");
  await expect.poll(() => stored(host.dataDir, large.id), { timeout: 30_000 }).toMatch(new RegExp(`<p>${shortLine(9_999)}ZZZ</p>$`));
});
