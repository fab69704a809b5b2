// The main window against the real host: notes written to the data directory,
// refreshes between windows, categories, the trash and external files.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Page } from "@playwright/test";
import { blockNoteSaves, noteFile, ONE_PIXEL_PNG_BASE64, storedNotes } from "./fixtures/dataFolder";
import { expect, invokeFromPage, openPage, startHost, test } from "./fixtures/host";
import { pasteFile, pasteTexts } from "./fixtures/clipboard";
import { expectQuitBlockedWithDraft } from "./fixtures/quitBlocked";

const metadata = storedNotes;

function prefsFile(dataDir: string): { prefs: Record<string, string[]> } | null {
  const file = path.join(dataDir, "ui-prefs.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null;
}

const surface = (page: Page) => page.locator('[data-rich-surface="true"]');
const row = (page: Page, title: string) => page.locator("[data-note-id]", { hasText: title });

/** Creates a rich-text note from the new-note menu and gives it a title. */
async function createNote(page: Page, title: string) {
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  const titleInput = page.locator("[data-note-title-input]");
  await expect(titleInput).toBeEnabled();
  await expect(titleInput).toHaveValue("");
  await titleInput.fill(title);
}

async function caretOffset(page: Page): Promise<number | null> {
  return page.evaluate(() => {
    const el = document.querySelector('[data-rich-surface="true"]');
    const sel = window.getSelection();
    if (!el || !sel || sel.rangeCount === 0 || !el.contains(sel.getRangeAt(0).startContainer)) return null;
    const range = document.createRange();
    range.selectNodeContents(el);
    range.setEnd(sel.getRangeAt(0).startContainer, sel.getRangeAt(0).startOffset);
    return range.toString().length;
  });
}

test("a first start lists the sync guide note", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await expect(row(page, "云端同步说明")).toBeVisible();
  await expect.poll(() => metadata(host.dataDir).map((n) => n.title)).toEqual(["云端同步说明"]);
  const guide = metadata(host.dataDir)[0];
  expect(readFileSync(noteFile(host.dataDir, guide), "utf8")).toContain("<p>");
});

// A new computer or cleared web view storage: the data directory keeps the guide as the user left it.
for (const [label, leave] of [
  ["edited", async () => {}],
  ["deleted", async (page: Page, id: string) => expect((await invokeFromPage(page, "notes_delete", { id })).status).toBe(200)],
] as const) {
  test(`a fresh profile on a data directory whose guide note was ${label} leaves it so`, async ({ host, openWindow }) => {
    const page = await openWindow("main");
    await expect.poll(() => metadata(host.dataDir).map((n) => n.title)).toEqual(["云端同步说明"]);
    const guide = metadata(host.dataDir)[0];
    expect((await invokeFromPage(page, "notes_update", { id: guide.id, request: { title: guide.title, content: "<p>我的笔记</p>", category: "" } })).status).toBe(200);
    await leave(page, guide.id);
    const before = metadata(host.dataDir);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await expect(page.locator("[data-new-note]")).toBeVisible();
    await page.waitForTimeout(1500);
    expect(metadata(host.dataDir)).toEqual(before);
    if (label === "edited") expect(readFileSync(noteFile(host.dataDir, guide), "utf8")).toBe("<p>我的笔记</p>");
  });
}

test("typing into a new note saves it by itself into its file and the index", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "周报");
  await surface(page).click();
  await page.keyboard.type("今天写完了自动保存");
  await expect(page.locator("[data-note-count]")).toContainText("9");
  await expect
    .poll(() => {
      const entry = metadata(host.dataDir).find((n) => n.title === "周报");
      return entry && existsSync(noteFile(host.dataDir, entry)) ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
    })
    .toContain("今天写完了自动保存");
  const entry = metadata(host.dataDir).find((n) => n.title === "周报")!;
  expect(entry.fileName.startsWith(entry.id)).toBe(true);
  await expect(row(page, "周报")).toBeVisible();
  await expect(page.locator("[data-save-error]")).toHaveCount(0);
});

test("a one-line note typed with <, > and & reads back as typed", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "符号");
  await surface(page).click();
  const typed = "if a <b> & c then d";
  await page.keyboard.type(typed);
  const stored = () => {
    const entry = metadata(host.dataDir).find((n) => n.title === "符号");
    return entry && existsSync(noteFile(host.dataDir, entry)) ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
  };
  await expect.poll(stored).toContain("then d");
  await page.reload();
  await row(page, "符号").click();
  await expect(page.locator("[data-note-title-input]")).toHaveValue("符号");
  await expect(surface(page)).toHaveText(typed);
  // Another edit keeps the characters as they are.
  await surface(page).click();
  await page.keyboard.press("End");
  await page.keyboard.type("!");
  await expect.poll(stored).toContain("then d!");
  await page.reload();
  await row(page, "符号").click();
  await expect(surface(page)).toHaveText(`${typed}!`);
});

test("undo and redo in a note pass over what was typed in the note open before", async ({ openWindow }) => {
  const page = await openWindow("main");
  for (const title of ["先开", "后开"]) {
    expect((await invokeFromPage(page, "notes_create", { request: { title, content: `<p>${title}的开头</p>`, category: "" } })).status).toBe(200);
  }
  const typeAtEnd = async (title: string, text: string) => {
    await row(page, title).click();
    await expect(surface(page)).toHaveText(`${title}的开头`);
    await surface(page).click();
    await page.keyboard.press("End");
    await page.keyboard.type(text);
    await expect(surface(page)).toHaveText(`${title}的开头${text}`);
  };
  await typeAtEnd("先开", "AAA");
  await typeAtEnd("后开", "BBB");
  await page.keyboard.press("Control+z");
  await expect(surface(page)).toHaveText("后开的开头");
  // One undo too many: nothing of this note is left to undo.
  await page.keyboard.press("Control+z");
  await expect(surface(page)).toHaveText("后开的开头");
  await page.keyboard.press("Control+y");
  await expect(surface(page)).toHaveText("后开的开头BBB");
});

test("undo in a Markdown note never brings in what was typed in the Markdown note open before", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  for (const title of ["甲篇", "乙篇"]) {
    expect((await invokeFromPage(page, "notes_create", { request: { title, content: `${title}的开头`, category: "", format: "markdown" } })).status).toBe(200);
  }
  const area = page.locator("[data-editor-area] textarea");
  await row(page, "甲篇").click();
  await expect(area).toHaveValue("甲篇的开头");
  await area.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("AAA");
  await page.locator('[data-md-format="bold"]').click();
  await expect(area).toHaveValue("甲篇的开头AAA**粗体文本**");
  await row(page, "乙篇").click();
  await expect(area).toHaveValue("乙篇的开头");
  await area.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("B");
  for (let i = 0; i < 4; i++) await page.keyboard.press("Control+z");
  await expect(area).toHaveValue("乙篇的开头");
  await page.keyboard.press("Control+s");
  await page.waitForTimeout(500);
  const stored = (title: string) => readFileSync(noteFile(host.dataDir, metadata(host.dataDir).find((n) => n.title === title)!), "utf8");
  await expect.poll(() => stored("乙篇")).toBe("乙篇的开头");
  expect(stored("甲篇")).toBe("甲篇的开头AAA**粗体文本**");
});

test("keys typed into a note while a large note clicked in the list is still being read stay in the first note", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  // Reading three million characters takes long enough to type into the note still shown.
  const large = `<p>${"长".repeat(3_000_000)}</p>`;
  expect((await invokeFromPage(page, "notes_create", { request: { title: "很长", content: large, category: "" } })).status).toBe(200);
  expect((await invokeFromPage(page, "notes_create", { request: { title: "短的", content: "<p>短的开头</p>", category: "" } })).status).toBe(200);
  await page.reload();
  await row(page, "短的").click();
  await expect(surface(page)).toHaveText("短的开头");
  await surface(page).click();
  await page.keyboard.press("End");
  await row(page, "很长").click();
  await surface(page).click();
  await page.keyboard.type("晚到");
  await expect(page.locator("[data-note-title-input]")).toHaveValue("很长", { timeout: 30_000 });
  const stored = (title: string) => readFileSync(noteFile(host.dataDir, metadata(host.dataDir).find((n) => n.title === title)!), "utf8");
  expect(stored("短的")).toBe("<p>短的开头晚到</p>");
  expect(stored("很长")).toBe(large);
});

// The page keeps one edit history for every field: past the note's own steps (an
// annotated picture puts the note's text in anew, which leaves none) the next step
// is the title's, and the undo emptied the note's title.
test("undo in a note with nothing of it left to undo leaves the title as typed", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="html"]').click();
  const title = page.locator("[data-note-title-input]");
  await expect(title).toBeEnabled();
  await title.click();
  await page.keyboard.type("标注过的图");
  await surface(page).click();
  await page.keyboard.type("看图");
  await pasteFile(surface(page));
  const picture = surface(page).locator("img[data-zindle-image]");
  await expect(picture).toHaveCount(1);
  const pasted = await picture.getAttribute("data-zindle-image");

  await picture.dblclick();
  await expect(page.locator("[data-annotator] canvas")).toBeVisible();
  await page.locator("[data-annotator-save]").click();
  await expect(page.locator("[data-annotator]")).toHaveCount(0);
  await expect(picture).not.toHaveAttribute("data-zindle-image", pasted!);
  const annotated = await picture.getAttribute("data-zindle-image");

  await surface(page).click();
  for (let i = 0; i < 3; i++) await page.keyboard.press("Control+z");
  await expect(title).toHaveValue("标注过的图");
  await expect(surface(page)).toBeFocused();
  await expect(picture).toHaveAttribute("data-zindle-image", annotated!);
  const stored = () => {
    const entry = metadata(host.dataDir).find((n) => n.title === "标注过的图");
    return entry && existsSync(noteFile(host.dataDir, entry)) ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
  };
  await expect.poll(stored, { timeout: 10_000 }).toContain(annotated!);
  await page.waitForTimeout(1_500);
  expect(metadata(host.dataDir).map((n) => n.title)).toContain("标注过的图");
});

// A picture pasted into a Markdown note is put into its source from outside the edit
// history, so the next undo steps were the title's, one character a key press.
test("undo in a Markdown note after a pasted picture leaves the title as typed", async ({ openWindow }) => {
  const page = await openWindow("main");
  await page.locator("[data-new-note]").click();
  await page.locator('[data-new-note-kind="markdown"]').click();
  const title = page.locator("[data-note-title-input]");
  await expect(title).toBeEnabled();
  await title.click();
  await page.keyboard.type("图文");
  const area = page.locator("[data-editor-area] textarea");
  await area.click();
  await pasteFile(area);
  await expect(area).toHaveValue(/^<img src="images\/[^"]+\.png" alt="" width="240">$/);
  const source = await area.inputValue();

  for (let i = 0; i < 3; i++) await page.keyboard.press("Control+z");
  await expect(title).toHaveValue("图文");
  await expect(area).toBeFocused();
  await expect(area).toHaveValue(source);
  expect(await area.evaluate((el: HTMLTextAreaElement) => el.selectionStart)).toBe(source.length);
  await page.locator('[title="撤销（Ctrl+Z）"]').click();
  await expect(title).toHaveValue("图文");
});

for (const lines of [300, 3_000]) {
  test(`after ${lines} lines of plain text pasted at a note's end, the caret after them is in view`, async ({ openWindow }) => {
    const page = await openWindow("main");
    await row(page, "云端同步说明").locator("[role=button]").first().click();
    await surface(page).click();
    await page.keyboard.press("Control+End");
    const text = Array.from({ length: lines }, (_, i) => `pasted line ${i} lorem ipsum`).join("\n");
    await pasteTexts(surface(page), { "text/plain": text });
    await expect(surface(page)).toContainText(`pasted line ${lines - 1} lorem ipsum`);
    // Where the caret is, against the part of the surface on screen.
    const caretInView = () =>
      surface(page).evaluate((el) => {
        const range = document.getSelection()!.getRangeAt(0);
        const before = range.startContainer.childNodes[range.startOffset - 1] ?? range.startContainer;
        const probe = document.createRange();
        probe.selectNodeContents(before);
        const rects = range.getClientRects().length > 0 ? range.getClientRects() : probe.getClientRects();
        const caret = rects[rects.length - 1];
        const box = el.getBoundingClientRect();
        return el.contains(range.startContainer) && caret.top >= box.top && caret.bottom <= box.bottom;
      });
    await expect.poll(caretInView).toBe(true);
  });
}

test("two megabytes of pasted plain text are stored whole, first line to last", async ({ host, openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  await row(page, "云端同步说明").locator("[role=button]").first().click();
  await surface(page).click();
  await page.keyboard.press("Control+End");
  const lines = Array.from({ length: 36_000 }, (_, i) => `log line ${i}: <b>nothing</b> & nothing to clean here`);
  const text = ["FIRST-LINE", ...lines, "LAST-LINE"].join("\n");
  await pasteTexts(surface(page), { "text/plain": text });
  const stored = () => {
    const entry = metadata(host.dataDir).find((n) => n.title === "云端同步说明");
    return entry && existsSync(noteFile(host.dataDir, entry)) ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
  };
  await expect.poll(stored, { timeout: 60_000 }).toContain("LAST-LINE");
  const file = stored();
  expect(file).toContain("FIRST-LINE");
  expect(file).toContain("log line 0: &lt;b&gt;nothing&lt;/b&gt; &amp; nothing");
  expect(file).toContain("log line 35999: &lt;b&gt;nothing&lt;/b&gt; &amp; nothing to clean here");
  expect(file).not.toContain("<b>");
});

test("a note whose data folder was deleted while it was open is stored again by its next save", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "草稿");
  await surface(page).click();
  await page.keyboard.type("第一段");
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "草稿")).toBe(true);
  await expect(page.locator("[data-save-error]")).toHaveCount(0);

  rmSync(host.dataDir, { recursive: true, force: true });
  await page.keyboard.type("，还在");
  const stored = () => {
    const entry = metadata(host.dataDir).find((n) => n.title === "草稿");
    return entry && existsSync(noteFile(host.dataDir, entry)) ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
  };
  await expect.poll(stored, { timeout: 15_000 }).toContain("第一段，还在");
  await expect(page.locator("[data-save-error]")).toHaveCount(0);
  await expect(page.getByText("已重新保存为「草稿」")).toBeVisible();

  // The editor goes on with the stored note: a new note can be made and later typing is saved.
  await createNote(page, "下一篇");
  await expect.poll(() => metadata(host.dataDir).map((n) => n.title).sort()).toEqual(["下一篇", "草稿"]);
});

for (const kind of ["html", "markdown"] as const) {
  test(`a new ${kind} note made at once takes the typed title, and Enter goes on to its body`, async ({ host, openWindow }) => {
    const page = await openWindow("main");
    await page.locator("[data-new-note]").click();
    await page.locator(`[data-new-note-kind="${kind}"]`).click();
    await expect(page.locator("[data-note-title-input]")).toBeFocused();
    await page.keyboard.type("开会记录");
    await page.keyboard.press("Enter");
    await page.keyboard.type("第一条");
    await expect(page.locator("[data-note-title-input]")).toHaveValue("开会记录");
    await expect
      .poll(() => {
        const entry = metadata(host.dataDir).find((n) => n.title === "开会记录");
        return entry && existsSync(noteFile(host.dataDir, entry)) ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
      })
      .toContain("第一条");
  });
}

test("a save in a second window refreshes the first without moving its caret", async ({ openWindow }) => {
  const first = await openWindow("main");
  await createNote(first, "共享");
  await surface(first).click();
  await first.keyboard.type("hello world");
  await expect.poll(() => caretOffset(first)).toBe(11);
  // Let the first window's own save land before the other window writes.
  await expect(row(first, "共享")).toBeVisible();
  await first.waitForTimeout(1500);

  const second = await openWindow("main");
  await row(second, "共享").click();
  await expect(surface(second)).toContainText("hello world");
  await surface(second).click();
  await second.keyboard.press("End");
  await second.keyboard.type(", from the second window");
  await second.keyboard.press("Control+s");

  await expect(surface(first)).toContainText("hello world, from the second window");
  expect(await caretOffset(first)).toBe(11);
  await expect(first.locator("[data-save-error]")).toHaveCount(0);
});

test("two pages typing into one note at once both keep their text in files", async ({ host, openWindow }) => {
  const first = await openWindow("main");
  const second = await openWindow("main");
  const created = await invokeFromPage(first, "notes_create", { request: { title: "同写", content: "<p>起点</p>", category: "" } });
  expect(created.status).toBe(200);
  for (const page of [first, second]) {
    await row(page, "同写").click();
    await expect(surface(page)).toContainText("起点");
    await surface(page).click();
    await page.keyboard.press("End");
  }
  // Typing at once: both pages hold unsaved text before either saves.
  await first.keyboard.type("甲窗口写的字");
  await second.keyboard.type("乙窗口写的字");
  await expect(surface(first)).toContainText("起点甲窗口写的字");
  await expect(surface(second)).toContainText("起点乙窗口写的字");
  const texts = () =>
    metadata(host.dataDir)
      .filter((n) => existsSync(noteFile(host.dataDir, n)))
      .map((n) => readFileSync(noteFile(host.dataDir, n), "utf8"))
      .join("\n");
  await expect.poll(texts, { timeout: 15_000 }).toContain("甲窗口写的字");
  await expect.poll(texts, { timeout: 15_000 }).toContain("乙窗口写的字");
  // Later refreshes replace neither text.
  await first.waitForTimeout(3500);
  expect(texts()).toContain("甲窗口写的字");
  expect(texts()).toContain("乙窗口写的字");
  await expect(row(first, "同写（另一版本）")).toBeVisible();
});

test("two windows editing different notes at once both see each other's change in the list", async ({ host, openWindow }) => {
  const first = await openWindow("main");
  const second = await openWindow("main");
  for (const title of ["甲笔记", "乙笔记"]) {
    expect((await invokeFromPage(first, "notes_create", { request: { title, content: "<p>开头</p>", category: "" } })).status).toBe(200);
  }
  const pages = [
    { page: first, from: "甲笔记", to: "甲笔记改名" },
    { page: second, from: "乙笔记", to: "乙笔记改名" },
  ];
  for (const { page, from } of pages) {
    await row(page, from).click();
    await expect(page.locator("[data-note-title-input]")).toHaveValue(from);
  }
  // Both rename and type before either has saved; the saves and re-lists then cross.
  for (const { page, to } of pages) {
    await page.locator("[data-note-title-input]").fill(to);
    await surface(page).click();
    await page.keyboard.press("End");
    await page.keyboard.type(`，${to}的正文`);
  }
  for (const { page } of pages) {
    for (const { to } of pages) await expect(page.locator("[data-note-title]", { hasText: to })).toHaveCount(1, { timeout: 15_000 });
    for (const { from } of pages) await expect(page.locator("[data-note-title]").filter({ hasText: new RegExp(`^${from}$`) })).toHaveCount(0);
    await expect(page.locator("[data-save-error]")).toHaveCount(0);
  }
  for (const { page, to } of pages) await expect(surface(page)).toContainText(`开头，${to}的正文`);
  await expect
    .poll(() => metadata(host.dataDir).map((n) => n.title).sort())
    .toEqual(expect.arrayContaining(["甲笔记改名", "乙笔记改名"]));
  for (const { to } of pages) {
    const entry = metadata(host.dataDir).find((n) => n.title === to)!;
    expect(readFileSync(noteFile(host.dataDir, entry), "utf8")).toContain(`${to}的正文`);
  }
});

/** Makes a note "<p>开头</p>" titled `title`, opens it and types at its end; gives its id. */
async function typeIntoNewNote(page: Page, title: string, text: string): Promise<string> {
  const created = await invokeFromPage(page, "notes_create", { request: { title, content: "<p>开头</p>", category: "" } });
  expect(created.status).toBe(200);
  await row(page, title).click();
  await surface(page).click();
  await page.keyboard.press("End");
  await page.keyboard.type(text);
  return (created.body as { id: string }).id;
}

test("closing the window right after typing keeps what was typed", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const id = await typeIntoNewNote(page, "快关", "最后几个字");
  // The desktop ends the page when the window goes: the text must be stored when the close is
  // asked. The close's own answer may never come, as its page goes with it; and the browser's
  // network events arrive late, so the file is read at the close instead. On a loaded machine
  // the automatic save may come first; then the close finds nothing left to save.
  const stored = () => {
    const entry = metadata(host.dataDir).find((n) => n.id === id);
    return entry !== undefined && readFileSync(noteFile(host.dataDir, entry), "utf8").includes("开头最后几个字");
  };
  let storedAtClose: boolean | undefined;
  page.on("request", (request) => {
    if (storedAtClose === undefined && /\/__zv\/invoke\/window\.close$/.test(request.url())) storedAtClose = stored();
  });
  // Well before the automatic save would run.
  await page.getByTitle("关闭", { exact: true }).click();
  await expect.poll(() => storedAtClose).toBeDefined();
  expect(storedAtClose).toBe(true);
  expect(stored()).toBe(true);
});

test("a window closed by the window manager right after typing keeps what was typed", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const id = await typeIntoNewNote(page, "窗外关", "最后几个字");
  const asked: string[] = [];
  page.on("request", (request) => {
    const name = /\/__zv\/invoke\/(notes_update|update_install_prepare_report)$/.exec(request.url())?.[1];
    if (name) asked.push(name);
  });
  // Well before the automatic save would run; the window manager asks, not the page.
  const status = await page.evaluate(async () => {
    const token = sessionStorage.getItem("zv-window-token") ?? "";
    return (await fetch("/__zv/request-close", { method: "POST", headers: { "x-zv-window": token } })).status;
  });
  expect(status).toBe(204);
  await expect.poll(() => host.exitCode(), { timeout: 15_000 }).toBe(0);
  // The host waited for the page's save before it ended.
  expect(asked).toEqual(["notes_update", "update_install_prepare_report"]);
  const entry = metadata(host.dataDir).find((n) => n.id === id)!;
  expect(readFileSync(noteFile(host.dataDir, entry), "utf8")).toContain("开头最后几个字");
});

test("a quit that the open note cannot be saved for says why, keeps a draft, and may retry or end anyway", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const id = await typeIntoNewNote(page, "退出前", "第一句");
  await expect.poll(() => readFileSync(noteFile(host.dataDir, metadata(host.dataDir).find((n) => n.id === id)!), "utf8")).toContain("第一句");
  // A file where the notes folder was: every save of the note fails now.
  blockNoteSaves(host.dataDir);
  await page.keyboard.type("，没存上的字");
  const requestClose = () =>
    page.evaluate(async () => {
      const token = sessionStorage.getItem("zv-window-token") ?? "";
      return (await fetch("/__zv/request-close", { method: "POST", headers: { "x-zv-window": token } })).status;
    });
  expect(await requestClose()).toBe(204);

  await expectQuitBlockedWithDraft(page, host, "第一句，没存上的字");
});

test("categories are created, renamed, filled and deleted", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "归档候选");
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "归档候选")).toBe(true);

  await page.locator("[data-new-category]").click();
  await page.locator("[data-new-category-input]").fill("工作");
  await page.keyboard.press("Enter");
  const block = (name: string) => page.locator(`[data-category-block="${name}"]`);
  await expect(block("工作")).toBeVisible();
  expect(statSync(path.join(host.dataDir, "notes", "工作")).isDirectory()).toBe(true);

  await page.locator('[data-category-head="工作"]').click({ button: "right" });
  await page.locator('[data-category-menu-action="rename"]').click();
  await page.locator("[data-category-rename]").fill("项目");
  await page.keyboard.press("Enter");
  await expect(block("项目")).toBeVisible();
  await expect.poll(() => existsSync(path.join(host.dataDir, "notes", "项目"))).toBe(true);
  // Once the rename's push has landed, the old name is neither mirrored nor shown.
  await expect.poll(() => prefsFile(host.dataDir)?.prefs.categoryOrder).toEqual(["项目"]);
  await expect(block("工作")).toHaveCount(0);
  await page.reload();
  await expect(block("项目")).toBeVisible();
  await expect(block("工作")).toHaveCount(0);

  await row(page, "归档候选").click({ button: "right" });
  await page.locator('[data-note-menu-action="move"]').click();
  await page.locator('[data-note-menu-action="category:项目"]').click();
  // The block is collapsed since the reload and renders no rows: opened, it shows the note.
  await expect(block("项目").locator("[data-category-head]")).toContainText("1");
  await page.locator('[data-category-head="项目"]').click();
  await expect(block("项目").locator("[data-note-id]", { hasText: "归档候选" })).toBeVisible();
  await expect.poll(() => metadata(host.dataDir).find((n) => n.title === "归档候选")?.category).toBe("项目");
  const moved = metadata(host.dataDir).find((n) => n.title === "归档候选")!;
  expect(existsSync(noteFile(host.dataDir, moved))).toBe(true);

  await page.locator('[data-category-head="项目"]').click({ button: "right" });
  await page.locator('[data-category-menu-action="delete"]').click();
  await page.locator('[data-category-menu-action="confirmDelete"]').click();
  await expect(block("项目")).toHaveCount(0);
  await expect.poll(() => metadata(host.dataDir).find((n) => n.title === "归档候选")?.category).toBe("");
  await expect(page.locator('[data-note-drop=""]').locator("[data-note-id]", { hasText: "归档候选" })).toBeVisible();
});

test("a note saved while the list still shows it before a category change stays where the change put it", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const config = (await invokeFromPage(page, "config_get")).body as object;
  expect((await invokeFromPage(page, "config_save", { config: { ...config, noteAutoSave: false } })).status).toBe(200);
  const head = (name: string) => page.locator(`[data-category-head="${name}"]`);
  const cases = [
    {
      label: "move",
      from: "来处",
      to: "去处",
      command: "notes_move_category",
      act: async (title: string) => {
        await row(page, title).click({ button: "right" });
        await page.locator('[data-note-menu-action="move"]').click();
        await page.locator('[data-note-menu-action="category:去处"]').click();
      },
    },
    {
      label: "rename",
      from: "旧名",
      to: "新名",
      command: "categories_rename",
      act: async () => {
        await head("旧名").click({ button: "right" });
        await page.locator('[data-category-menu-action="rename"]').click();
        await page.locator("[data-category-rename]").fill("新名");
        await page.keyboard.press("Enter");
      },
    },
    {
      label: "delete",
      from: "将删",
      to: "",
      command: "categories_delete",
      act: async () => {
        await head("将删").click({ button: "right" });
        await page.locator('[data-category-menu-action="delete"]').click();
        await page.locator('[data-category-menu-action="confirmDelete"]').click();
      },
    },
  ];
  for (const c of cases) {
    const title = `${c.label}中保存`;
    expect((await invokeFromPage(page, "categories_create", { name: c.from })).status).toBe(200);
    if (c.label === "move") expect((await invokeFromPage(page, "categories_create", { name: c.to })).status).toBe(200);
    const request = { title, content: "<p>原文</p>", category: c.from };
    expect((await invokeFromPage(page, "notes_create", { request })).status).toBe(200);
    await page.reload();
    await head(c.from).click();
    await row(page, title).click();
    await surface(page).click();
    await page.keyboard.type("改动");

    // The list is not read again (nor the manual order stored) until the save has gone.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const hold = async (route: import("@playwright/test").Route) => {
      await held;
      await route.continue();
    };
    await page.route("**/__zv/invoke/notes_list", hold);
    await page.route("**/__zv/invoke/notes_reorder", hold);
    const changed = page.waitForResponse((r) => r.url().endsWith(`/__zv/invoke/${c.command}`));
    await c.act(title);
    expect((await changed).status(), c.label).toBe(200);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const saved = page.waitForResponse((r) => r.url().endsWith("/__zv/invoke/notes_update"));
    await page.keyboard.press("Control+s");
    expect((await saved).status(), c.label).toBe(200);
    release();
    await page.unroute("**/__zv/invoke/notes_list", hold);
    await page.unroute("**/__zv/invoke/notes_reorder", hold);

    const stored = metadata(host.dataDir).find((n) => n.title === title)!;
    expect(stored.category, c.label).toBe(c.to);
    expect(readFileSync(noteFile(host.dataDir, stored), "utf8"), c.label).toContain("改动");
    // No second copy, and a renamed or deleted category's folder is not made again.
    const copies = (readdirSync(path.join(host.dataDir, "notes"), { recursive: true }) as string[]).filter((f) => f.includes(stored.id));
    expect(copies, c.label).toHaveLength(1);
    expect(existsSync(path.join(host.dataDir, "notes", c.from)), c.label).toBe(c.label === "move");
  }
});

test("a deleted note goes to the trash and comes back when restored", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "先删后恢复");
  await surface(page).click();
  await page.keyboard.type("正文");
  await page.keyboard.press("Control+s");
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "先删后恢复")).toBe(true);

  await row(page, "先删后恢复").click();
  await page.locator("[data-delete-note]").click();
  await page.locator("[data-delete-confirm-yes]").click();
  await expect(row(page, "先删后恢复")).toHaveCount(0);
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "先删后恢复")).toBe(false);
  const trash = await invokeFromPage(page, "notes_trash_list");
  expect((trash.body as { note: { title: string } }[]).map((e) => e.note.title)).toContain("先删后恢复");

  // The recycle panel opens from the settings panel, which the account page offers
  // only with a cloud log-in; here the restore goes to the host directly and the
  // window follows the store's change.
  const id = (trash.body as { note: { id: string; title: string } }[]).find((e) => e.note.title === "先删后恢复")!.note.id;
  expect((await invokeFromPage(page, "notes_trash_restore", { id })).status).toBe(200);
  await expect(row(page, "先删后恢复")).toBeVisible();
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "先删后恢复")).toBe(true);
  const restored = metadata(host.dataDir).find((n) => n.title === "先删后恢复")!;
  expect(readFileSync(noteFile(host.dataDir, restored), "utf8")).toContain("正文");
});

test("an external file opens, saves to its path and reloads when changed on disk", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const file = path.join(host.root, "plan.md");
  writeFileSync(file, "# 计划\n\n第一行\n");

  expect((await host.startAgain([file])).code).toBe(0);
  const listed = page.locator(`[data-external-file="${file}"]`);
  await expect(listed).toBeVisible();
  await expect(listed).toContainText("plan");
  await expect(page.locator("[data-note-meta]")).toContainText(`外部文件 · ${file}`);
  const editor = page.locator("[data-editor-area] textarea");
  await expect(editor).toHaveValue("# 计划\n\n第一行\n");

  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type("第二行");
  await page.keyboard.press("Control+s");
  await expect.poll(() => readFileSync(file, "utf8")).toBe("# 计划\n\n第一行\n第二行");

  // Another program changes the file; the window picks it up (after its own write has settled).
  await page.waitForTimeout(2200);
  writeFileSync(file, "# 计划\n\n别处改过\n");
  const later = new Date(Date.now() + 5000);
  utimesSync(file, later, later);
  await expect(editor).toHaveValue("# 计划\n\n别处改过\n", { timeout: 5000 });
  expect(readdirSync(host.root)).toContain("plan.md");
});

test("dragging a note out of its category onto the uncategorized notes moves it and sorts by hand", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "拖出去");
  await page.locator("[data-new-category]").click();
  await page.locator("[data-new-category-input]").fill("收件箱");
  await page.keyboard.press("Enter");
  await row(page, "拖出去").click({ button: "right" });
  await page.locator('[data-note-menu-action="move"]').click();
  await page.locator('[data-note-menu-action="category:收件箱"]').click();
  const inBlock = page.locator('[data-category-block="收件箱"] [data-note-id]', { hasText: "拖出去" });
  await expect(inBlock).toBeVisible();
  await expect.poll(() => metadata(host.dataDir).find((n) => n.title === "拖出去")?.category).toBe("收件箱");

  const from = (await inBlock.boundingBox())!;
  const zone = (await page.locator('[data-note-drop=""]').boundingBox())!;
  await page.mouse.move(from.x + 20, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + 20, from.y + from.height / 2 + 12, { steps: 3 });
  await page.mouse.move(zone.x + 30, zone.y + zone.height - 4, { steps: 8 });
  await page.mouse.up();

  await expect.poll(() => metadata(host.dataDir).find((n) => n.title === "拖出去")?.category).toBe("");
  await expect(page.locator('[data-note-drop=""] [data-note-id]', { hasText: "拖出去" })).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem("zindle:note-sort:v1"))).toBe("manual");
});

test("a note dragged while the list scrolls far down lands by the row it is dropped on", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  expect((await invokeFromPage(page, "categories_create", { name: "长" })).status).toBe(200);
  const titles = Array.from({ length: 60 }, (_, i) => `n${String(i).padStart(2, "0")}`);
  for (const title of titles) {
    expect((await invokeFromPage(page, "notes_create", { request: { title, content: "x", category: "长" } })).status).toBe(200);
  }
  await page.evaluate(() => localStorage.setItem("zindle:note-sort:v1", "name"));
  await page.reload();
  await page.locator('[data-category-head="长"]').click();
  await expect(row(page, "n00")).toBeVisible();
  // Only the rows near the view are drawn when the drag begins.
  await expect(row(page, "n45")).toHaveCount(0);

  const from = (await row(page, "n00").boundingBox())!;
  const x = from.x + 40;
  const y = from.y + 200;
  await page.mouse.move(x, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, from.y + from.height / 2 + 20, { steps: 3 });
  await page.mouse.move(x, y, { steps: 4 });
  for (let i = 0; i < 12; i++) {
    await page.mouse.wheel(0, 250);
    await page.waitForTimeout(80);
    await page.mouse.move(x, y + (i % 2));
  }
  await page.waitForTimeout(300);
  // What the screen shows under the pointer: a row, and the drop mark by a row drawn only now.
  const under = await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest("[data-note-id]")?.getAttribute("data-note-id") ?? null, [x, y]);
  expect(under, "a row under the pointer").not.toBeNull();
  const mark = page.locator("[data-note-id]:has([data-drop-indicator])");
  await expect(mark).toHaveCount(1);
  const markId = await mark.getAttribute("data-note-id");
  const side = await mark.locator("[data-drop-indicator]").getAttribute("data-drop-indicator");
  const markedTitle = metadata(host.dataDir).find((n) => n.id === markId)!.title;
  expect(titles.indexOf(markedTitle)).toBeGreaterThan(40);
  await page.mouse.up();

  const order = () =>
    metadata(host.dataDir)
      .filter((n) => n.category === "长")
      .sort((a, b) => (a.manualOrder ?? 0) - (b.manualOrder ?? 0))
      .map((n) => n.title);
  const expected = titles.filter((t) => t !== "n00");
  expected.splice(expected.indexOf(markedTitle) + (side === "after" ? 1 : 0), 0, "n00");
  await expect.poll(order).toEqual(expected);
});

test("note menu actions on a multi-selection end it", async ({ openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "甲");
  await expect(row(page, "甲")).toBeVisible();
  const bar = page.locator("[data-selection-bar]");
  for (const action of ["toggleAllPreview", "export", "pin"]) {
    const box = (await row(page, "甲").boundingBox())!;
    await page.mouse.move(box.x + 30, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForTimeout(600);
    await page.mouse.up();
    await row(page, "云端同步说明").click();
    await expect(bar, action).toContainText("已选择 2 项");
    await row(page, "甲").click({ button: "right" });
    await page.locator(`[data-note-menu-action="${action}"]`).click();
    await expect(bar, action).toHaveCount(0);
  }
});

test("a double click on a menu entry or on a confirmation acts once", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const ids: Record<string, string> = {};
  for (const title of ["父", "钉", "删"]) {
    ids[title] = ((await invokeFromPage(page, "notes_create", { request: { title, content: "<p>x</p>", category: "" } })).body as { id: string }).id;
  }
  for (const text of ["留", "去"]) await invokeFromPage(page, "todos_add", { text, parentId: null, date: null });
  for (let i = 0; i < 30; i++) {
    const done = (await invokeFromPage(page, "todos_add", { text: `完${i}`, parentId: null, date: null })).body as { id: string };
    await invokeFromPage(page, "todos_update", { id: done.id, request: { done: true } });
  }
  await page.reload();
  await expect(row(page, "删")).toBeVisible();
  // Every toast shown from now on, also one that has gone again by the end.
  await page.evaluate(() => {
    const seen: string[] = ((window as unknown as { seenToasts: string[] }).seenToasts = []);
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll('[role="alert"]')) {
        if (!toast.hasAttribute("data-seen")) {
          toast.setAttribute("data-seen", "");
          seen.push(toast.textContent ?? "");
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });

  await row(page, "父").click({ button: "right" });
  await page.locator('[data-note-menu-action="addChild"]').dblclick();
  await expect.poll(() => metadata(host.dataDir).filter((n) => n.parentId === ids["父"]).length).toBe(1);

  await row(page, "钉").click({ button: "right" });
  await page.locator('[data-note-menu-action="pin"]').dblclick();

  await row(page, "删").click();
  await expect(page.locator("[data-note-title-input]")).toHaveValue("删");
  await page.locator("[data-delete-note]").click();
  await page.locator("[data-delete-confirm-yes]").dblclick();
  await expect.poll(() => metadata(host.dataDir).some((n) => n.id === ids["删"])).toBe(false);

  await openSeeded(page, "清单", "甲乙", "markdown");
  const area = page.locator("[data-editor-area] textarea");
  expect((await invokeFromPage(page, "clipboard.write_text", { text: "丙" })).status).toBe(200);
  await area.click({ button: "right" });
  await page.locator('[data-note-editor-menu-action="paste"]').dblclick();
  await expect(area).toHaveValue(/丙/);

  const todos = page.locator("[data-todo-panel]");
  await todos.locator("[data-todo-id]", { hasText: "去" }).click({ button: "right" });
  await page.locator('[data-todo-action="delete"]').dblclick();
  await expect(todos.locator("[data-todo-id]", { hasText: "去" })).toHaveCount(0);

  // Armed by the first click and confirmed by the second, the clear runs while the
  // rest of the clicks come.
  await todos.locator('[data-todo-filter="done"]').click();
  await todos.locator("[data-todo-clear-done]").click({ clickCount: 4, delay: 40 });
  await expect.poll(async () => ((await invokeFromPage(page, "todos_list")).body as { done: boolean }[]).filter((t) => t.done).length, { timeout: 20_000 }).toBe(0);

  await page.waitForTimeout(500);
  expect(metadata(host.dataDir).find((n) => n.id === ids["钉"])?.pinned).toBe(true);
  expect(await area.inputValue()).toMatch(/^[甲乙丙]{3}$/);
  expect(((await invokeFromPage(page, "todos_list")).body as { text: string }[]).map((t) => t.text)).toEqual(["留"]);
  const toasts = await page.evaluate(() => (window as unknown as { seenToasts: string[] }).seenToasts);
  expect(toasts.filter((t) => /不存在|找不到/.test(t))).toEqual([]);
});

test("notices of the editor menu and the note menu are toasts of the default kind", async ({ openWindow }) => {
  const page = await openWindow("main");
  const native: string[] = [];
  page.on("dialog", (dialog) => {
    native.push(dialog.message());
    void dialog.dismiss();
  });
  await createNote(page, "丙");
  await surface(page).click();
  await page.keyboard.type("正文");
  const toast = (text: string) => page.locator('[role="alert"]', { hasText: text });

  await surface(page).click({ button: "right" });
  await page.locator('[data-note-editor-menu-action="toTodo"]').click();
  await expect(toast("请先选中要转换的文字")).toHaveAttribute("data-toast-type", "error");

  await row(page, "丙").click({ button: "right" });
  await page.locator('[data-note-menu-action="convertFormat"]').click();
  await page.locator("[data-confirm-yes]").click();
  await expect(toast("已转成 Markdown")).toHaveAttribute("data-toast-type", "error");
  expect(native).toEqual([]);
  await expect(page.locator("[data-editor-area] textarea")).toHaveValue(/正文/);
});

test("turning a note into Markdown asks in the interface's own dialog and keeps every line", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  page.on("dialog", (dialog) => void dialog.dismiss().then(() => expect(dialog.message(), "a native dialog").toBe("")));
  const note = await openSeeded(
    page,
    "三行",
    'line one<div>line two</div><div data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true" contenteditable="false"></span>done</div>',
  );
  const entry = () => metadata(host.dataDir).find((n) => n.id === note.id)!;
  for (const answer of ["cancel", "yes"] as const) {
    await row(page, "三行").click({ button: "right" });
    await page.locator('[data-note-menu-action="convertFormat"]').click();
    const dialog = page.locator("[data-confirm-dialog]");
    await expect(dialog).toContainText("转成 Markdown");
    await expect(dialog.getByRole("button", { name: "取消" })).toBeVisible();
    if (answer === "cancel") {
      await dialog.getByRole("button", { name: "取消" }).click();
      await expect(dialog).toHaveCount(0);
      expect(entry().format).toBe("html");
    } else {
      await page.locator("[data-confirm-yes]").click();
    }
  }
  await expect.poll(() => entry().format).toBe("markdown");
  expect(readFileSync(noteFile(host.dataDir, entry()), "utf8")).toBe("line one\n\nline two\n\n- [x] done");
});

test("viewing a note, clicking in and out of it and Ctrl+S leave its file and time alone", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const content = '<p style="mso-spacerun: yes">地址 https://example.org/guide 在这里</p>';
  const created = await invokeFromPage(page, "notes_create", { request: { title: "只看不改", content, category: "" } });
  expect(created.status).toBe(200);
  await row(page, "只看不改").click();
  await expect(surface(page)).toContainText("在这里");
  const entry = () => metadata(host.dataDir).find((n) => n.title === "只看不改")!;
  const before = readFileSync(noteFile(host.dataDir, entry()), "utf8");
  const time = () => (JSON.parse(readFileSync(path.join(host.dataDir, "metadata.json"), "utf8")) as { notes: { id: string; updatedAt: string }[] }).notes.find((n) => n.id === entry().id)!.updatedAt;
  const updatedAt = time();

  await surface(page).click();
  await page.locator("[data-note-title-input]").click();
  await page.keyboard.press("Control+s");
  await page.waitForTimeout(1500);
  expect([readFileSync(noteFile(host.dataDir, entry()), "utf8"), time()]).toEqual([before, updatedAt]);

  await surface(page).click();
  await page.keyboard.press("End");
  await page.keyboard.type("！");
  await expect.poll(() => readFileSync(noteFile(host.dataDir, entry()), "utf8")).toContain("在这里！");
});

/** Adds a note through the host and opens it from the list. */
async function openSeeded(page: Page, title: string, content: string, format: "html" | "markdown" = "html") {
  const created = await invokeFromPage(page, "notes_create", { request: { title, content, category: "", format } });
  expect(created.status).toBe(200);
  await row(page, title).click();
  await expect(page.locator("[data-note-title-input]")).toHaveValue(title);
  return created.body as { id: string };
}

test("an expanded address link collapses again from the editor menu", async ({ openWindow }) => {
  const page = await openWindow("main");
  await openSeeded(page, "链接", "<p>看 https://example.org/a 这里</p>");
  const link = surface(page).locator("a[data-zindle-url]");
  await expect(link).toHaveText("【网址】");
  for (const [label, shown] of [
    ["展开", "https://example.org/a"],
    ["收起", "【网址】"],
  ]) {
    await link.click({ button: "right" });
    const toggle = page.locator('[data-note-editor-menu-action="toggleUrl"]');
    await expect(toggle).toHaveText(label);
    await toggle.click();
    await expect(link).toHaveText(shown);
  }
});

test("a note link from the insert menu goes where the caret was", async ({ openWindow }) => {
  const page = await openWindow("main");
  const target = await openSeeded(page, "目标", "<p>目标正文</p>");
  await createNote(page, "来源");
  await surface(page).click();
  await page.keyboard.type("前后");
  await page.keyboard.press("ArrowLeft");
  await page.locator('[data-editor-tool="insertImage"]').click();
  await page.locator("[data-insert-menu] button", { hasText: "插入笔记" }).click();
  await page.locator(`[data-insert-note-id="${target.id}"]`).dblclick();
  await expect(surface(page)).toHaveText("前【目标】后");
  await expect(surface(page).locator(`a[data-zindle-note="${target.id}"]`)).toHaveText("【目标】");
});

test("the editor menu pastes the clipboard's text into a Markdown note", async ({ openWindow }) => {
  const page = await openWindow("main");
  await openSeeded(page, "清单", "甲乙", "markdown");
  const area = page.locator("[data-editor-area] textarea");
  await expect(area).toHaveValue("甲乙");
  expect((await invokeFromPage(page, "clipboard.write_text", { text: "丙" })).status).toBe(200);
  await area.click({ button: "right" });
  await page.locator('[data-note-editor-menu-action="paste"]').click();
  await expect(area).toHaveValue(/^[甲乙丙]{3}$/);
  await expect(area).toHaveValue(/丙/);
});

test("the editor menu pastes five megabytes of text into a rich-text note as quickly as Ctrl+V", async ({ host, openWindow }) => {
  test.setTimeout(120_000);
  const page = await openWindow("main");
  const note = await openSeeded(page, "大段", "<p>开头</p>");
  const lines = Array.from({ length: 120_000 }, (_, i) => `menu line ${i} lorem ipsum dolor`);
  const text = lines.join("\n");
  expect(text.length).toBeGreaterThan(4_000_000);
  expect((await invokeFromPage(page, "clipboard.write_text", { text })).status).toBe(200);
  await surface(page).click();
  await page.keyboard.press("Control+End");
  await surface(page).click({ button: "right" });
  await page.locator('[data-note-editor-menu-action="paste"]').click();
  // The engine's own insertion of this much text takes minutes; Ctrl+V's road takes seconds.
  await expect(surface(page)).toContainText("menu line 119999 lorem ipsum dolor", { timeout: 20_000 });
  const stored = () => {
    const entry = metadata(host.dataDir).find((n) => n.id === note.id);
    return entry ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
  };
  await expect.poll(stored, { timeout: 30_000 }).toContain("menu line 119999 lorem ipsum dolor");
  const file = stored();
  expect(file).toContain("开头");
  expect(file).toContain("menu line 0 lorem ipsum dolor<br>menu line 1 lorem ipsum dolor");
});

test("a picture pasted into a Markdown note is stored and referenced at the caret", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const note = await openSeeded(page, "图记", "前后", "markdown");
  const area = page.locator("[data-editor-area] textarea");
  await expect(area).toHaveValue("前后");
  await area.click();
  await area.evaluate((el: HTMLTextAreaElement, png64) => {
    el.setSelectionRange(1, 1);
    const png = Uint8Array.from(
      atob(png64),
      (c) => c.charCodeAt(0),
    );
    const data = new DataTransfer();
    data.items.add(new File([png], "shot.png", { type: "image/png" }));
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, ONE_PIXEL_PNG_BASE64);
  await expect(area).toHaveValue(/^前<img src="images\/[^"]+\.png" alt="" width="240">后$/);
  const stored = /src="([^"]+)"/.exec(await area.inputValue())![1];
  expect(existsSync(path.join(host.dataDir, stored))).toBe(true);
  const entry = () => metadata(host.dataDir).find((n) => n.id === note.id)!;
  await expect.poll(() => readFileSync(noteFile(host.dataDir, entry()), "utf8"), { timeout: 10_000 }).toContain(stored);
});

test("a picture the engine alone can paste goes into a Markdown note as an img tag at the caret", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const note = await openSeeded(page, "截图", "前后", "markdown");
  const area = page.locator("[data-editor-area] textarea");
  await expect(area).toHaveValue("前后");
  await area.click();
  // WebKitGTK's paste event carries no data for a picture on the clipboard; its own paste then
  // puts the picture, under a blob: address, into rich text at the selection after the event.
  await area.evaluate((el: HTMLTextAreaElement, png64) => {
    el.setSelectionRange(1, 1);
    const png = Uint8Array.from(
      atob(png64),
      (c) => c.charCodeAt(0),
    );
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true }));
    const target = document.activeElement as HTMLElement | null;
    if (target?.isContentEditable) document.execCommand("insertHTML", false, `<img src="${URL.createObjectURL(new Blob([png], { type: "image/png" }))}">`);
  }, ONE_PIXEL_PNG_BASE64);
  await expect(area).toHaveValue(/^前<img src="images\/[^"]+\.png" alt="" width="240">后$/);
  await expect(area).toBeFocused();
  const stored = /src="([^"]+)"/.exec(await area.inputValue())![1];
  expect(existsSync(path.join(host.dataDir, stored))).toBe(true);
  const entry = () => metadata(host.dataDir).find((n) => n.id === note.id)!;
  await expect.poll(() => readFileSync(noteFile(host.dataDir, entry()), "utf8"), { timeout: 10_000 }).toContain(stored);
  await expect(page.locator("[contenteditable][aria-hidden]")).toHaveCount(0);
});

// WebKitGTK pastes a picture on the clipboard by itself, under a page-local blob: address,
// and the note may be saved holding it while the picture is stored. Opening another note
// meanwhile left that address in the stored note for good: a picture no later page can
// load, while the stored file belonged to no note.
test("a picture the engine pastes by itself stays in its note when another note is opened while it is stored", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await openSeeded(page, "别的", "<p>别的</p>");
  const note = await openSeeded(page, "截图", "<p>前文</p>");
  await expect(surface(page)).toHaveText("前文");
  await surface(page).click();
  await page.keyboard.press("End");
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/__zv/invoke/images_save", async (route) => {
    await held;
    await route.continue();
  });
  // The picture's own bytes are read slowly too (a large photo): until the page is told.
  await page.evaluate(() => {
    const read = window.fetch.bind(window);
    const slow = new Promise((resolve) => ((window as unknown as { readPicture: () => void }).readPicture = () => resolve(undefined)));
    window.fetch = async (input, init) => {
      if (String(input).startsWith("blob:")) await slow;
      return read(input, init);
    };
  });
  await surface(page).evaluate((el, png64) => {
    const png = Uint8Array.from(atob(png64), (c) => c.charCodeAt(0));
    const address = URL.createObjectURL(new Blob([png], { type: "image/png" }));
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true }));
    document.execCommand("insertHTML", false, `<img src="${address}">`);
  }, ONE_PIXEL_PNG_BASE64);
  const stored = () => readFileSync(noteFile(host.dataDir, metadata(host.dataDir).find((n) => n.id === note.id)!), "utf8");
  // Saved before the picture is stored, as an automatic save or the switch's own save does.
  await expect.poll(stored, { timeout: 10_000 }).toContain('src="blob:');
  await row(page, "别的").click();
  await expect(surface(page)).toHaveText("别的");
  await page.evaluate(() => (window as unknown as { readPicture: () => void }).readPicture());
  release();
  await expect.poll(stored, { timeout: 10_000 }).not.toContain("blob:");
  const picture = /data-zindle-image="(images\/[^"]+\.png)"/.exec(stored())?.[1];
  expect(picture).toMatch(new RegExp(`^images/${note.id}/[0-9a-f-]{36}\\.png$`));
  expect(readFileSync(path.join(host.dataDir, picture!))).toEqual(Buffer.from(ONE_PIXEL_PNG_BASE64, "base64"));
  expect(stored()).toContain("前文");
  await row(page, "截图").click();
  await expect(surface(page).locator(`img[data-zindle-image="${picture}"]`)).toHaveCount(1);
  await expect(surface(page).locator('img[src^="blob:"]')).toHaveCount(0);
});

// A note indexed from a file that a person put in the notes folder is named by that
// file: a Chinese name cannot travel as a request header, and every picture pasted
// into the note was refused with the browser's own words.
test("pictures go into a note named by a file with a Chinese name, pasted and annotated", async ({ context }) => {
  const dataDir = mkdtempSync(path.join(tmpdir(), "zv-named-note-"));
  mkdirSync(path.join(dataDir, "notes"));
  writeFileSync(path.join(dataDir, "notes", "读书笔记.md"), "<p>摘抄</p>");
  const host = await startHost({ dataDir });
  try {
    const page = await openPage(host, context, "main");
    await page.locator('[data-note-id="读书笔记"]').click();
    await expect(surface(page)).toHaveText("摘抄");
    await surface(page).click();
    await page.keyboard.press("End");
    await pasteFile(surface(page));
    const picture = surface(page).locator("img[data-zindle-image]");
    await expect(picture).toHaveAttribute("data-zindle-image", /^images\/读书笔记\/[0-9a-f-]{36}\.png$/);
    const pasted = (await picture.getAttribute("data-zindle-image"))!;
    expect(readFileSync(path.join(dataDir, pasted))).toEqual(Buffer.from(ONE_PIXEL_PNG_BASE64, "base64"));

    await picture.dblclick();
    await expect(page.locator("[data-annotator] canvas")).toBeVisible();
    await page.locator("[data-annotator-save]").click();
    await expect(page.locator("[data-annotator]")).toHaveCount(0);
    await expect(picture).not.toHaveAttribute("data-zindle-image", pasted);
    const annotated = (await picture.getAttribute("data-zindle-image"))!;
    expect(readFileSync(path.join(dataDir, annotated)).subarray(1, 4).toString("ascii")).toBe("PNG");
    const stored = () => readFileSync(noteFile(dataDir, metadata(dataDir).find((n) => n.id === "读书笔记")!), "utf8");
    await expect.poll(stored, { timeout: 10_000 }).toContain(annotated);
    await expect(page.locator('[data-toast-type="error"]')).toHaveCount(0);
  } finally {
    await host.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
});

// Copied with its note's markup, a picture keeps the path of the note it came
// from: it still shows in the other note once that note is deleted and pushed
// out of the trash for good.
test("a picture copied into another note still shows after its first note is deleted for good", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await createNote(page, "原图");
  await surface(page).click();
  await pasteFile(surface(page));
  await expect(surface(page).locator("img[data-zindle-image]")).toHaveCount(1);
  const copied = await surface(page).innerHTML();
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "原图")).toBe(true);
  await createNote(page, "转贴");
  await surface(page).click();
  await pasteTexts(surface(page), { "text/html": `<p>看这张图</p>${copied}`, "text/plain": "看这张图" });
  await expect(surface(page).locator("img[data-zindle-image]")).toHaveCount(1);
  await expect.poll(() => metadata(host.dataDir).some((n) => n.title === "转贴"), { timeout: 30_000 }).toBe(true);

  const first = metadata(host.dataDir).find((n) => n.title === "原图")!;
  expect((await invokeFromPage(page, "notes_delete", { id: first.id })).status).toBe(200);
  for (let i = 0; i < 8; i++) {
    const made = await invokeFromPage(page, "notes_create", { request: { title: `后来 ${i}`, content: "<p>x</p>", category: "" } });
    await invokeFromPage(page, "notes_delete", { id: (made.body as { id: string }).id });
  }
  await expect.poll(async () => ((await invokeFromPage(page, "notes_trash_list")).body as { note: { id: string } }[]).some((e) => e.note.id === first.id)).toBe(false);

  await page.reload();
  await row(page, "转贴").click();
  const picture = surface(page).locator("img[data-zindle-image]");
  await expect(picture).toHaveCount(1);
  await expect.poll(() => picture.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(1);
});

test("a picture pasted while no note is open makes a note that holds it", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await expect(row(page, "云端同步说明")).toBeVisible();
  for (const n of metadata(host.dataDir)) await invokeFromPage(page, "notes_delete", { id: n.id });
  await expect(page.locator("[data-editor-empty]")).toBeVisible();
  await page.evaluate((png64) => {
    const png = Uint8Array.from(
      atob(png64),
      (c) => c.charCodeAt(0),
    );
    const data = new DataTransfer();
    data.items.add(new File([png], "shot.png", { type: "image/png" }));
    window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, ONE_PIXEL_PNG_BASE64);
  await expect(surface(page).locator("img[data-zindle-image]")).toHaveCount(1);
  await expect
    .poll(() => {
      const notes = metadata(host.dataDir);
      return notes.length === 1 ? readFileSync(noteFile(host.dataDir, notes[0]), "utf8") : "";
    })
    .toMatch(/data-zindle-image="images\//);
});

/** Drops files on the page's window as the desktop would (the headless host sends the window's drop event). */
async function dropFiles(page: Page, paths: string[], position = { x: 0, y: 0 }) {
  const status = await page.evaluate(
    async ({ paths, position }) => {
      const token = sessionStorage.getItem("zv-window-token") ?? "";
      const response = await fetch("/__zv/drop-files", {
        method: "POST",
        headers: { "content-type": "application/json", "x-zv-window": token },
        body: JSON.stringify({ paths, position }),
      });
      return response.status;
    },
    { paths, position },
  );
  expect(status).toBe(204);
}

test("files dropped on the window: pictures go into the open note, note files become notes", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const picture = path.join(host.root, "拖进来.png");
  writeFileSync(picture, Buffer.from(ONE_PIXEL_PNG_BASE64, "base64"));
  writeFileSync(path.join(host.root, "甲.md"), "# 甲\n\n正文甲");
  writeFileSync(path.join(host.root, "乙.txt"), "正文乙");
  writeFileSync(path.join(host.root, "说明.pdf"), "%PDF");

  await createNote(page, "图文");
  await surface(page).click();
  await page.keyboard.type("前后");
  const box = (await surface(page).boundingBox())!;
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  await dropFiles(page, [picture, path.join(host.root, "说明.pdf")], { x: Math.round((box.x + 5) * ratio), y: Math.round((box.y + 5) * ratio) });
  await expect(surface(page).locator("img[data-zindle-image]")).toHaveCount(1);
  await expect
    .poll(() => {
      const entry = metadata(host.dataDir).find((n) => n.title === "图文");
      return entry ? readFileSync(noteFile(host.dataDir, entry), "utf8") : "";
    })
    .toMatch(/data-zindle-image="images\/[^"]+\.png"/);

  await dropFiles(page, [path.join(host.root, "甲.md"), path.join(host.root, "乙.txt")]);
  await expect.poll(() => metadata(host.dataDir).map((n) => n.title).sort()).toEqual(["乙", "云端同步说明", "图文", "甲"].sort());
  await expect(page.locator("[data-note-title-input]")).toHaveValue("乙");
});

test("typing with the in-note search open keeps its hits marked, and Ctrl+Z takes the typing back", async ({ openWindow }) => {
  const page = await openWindow("main");
  const content = Array.from({ length: 30 }, (_, i) => `<p>paragraph ${i} of a note</p>`).join("");
  const made = await invokeFromPage(page, "notes_create", { request: { title: "搜着写", content, category: "" } });
  expect(made.status).toBe(200);
  await row(page, "搜着写").click();
  await expect(surface(page)).toContainText("paragraph 29 of a note");
  await page.locator("[data-note-search-open]").click();
  await page.locator("[data-note-search-input]").fill("paragraph 2");
  const marks = surface(page).locator('mark[data-search-mark="true"]');
  await expect(marks).toHaveCount(11);
  const typed = surface(page).locator("p", { hasText: "Q" });
  const places: [string, () => Promise<void>][] = [
    [
      "at the end of a paragraph without a hit",
      async () => {
        await surface(page).locator("p", { hasText: "paragraph 5 of a note" }).click();
        await page.keyboard.press("End");
      },
    ],
    ["after the hit the next button went to", () => page.getByTitle("下一个").click()],
  ];
  for (const [where, placeCaret] of places) {
    await placeCaret();
    await page.keyboard.type("Q");
    await expect(typed, where).toHaveCount(1);
    await expect(marks, where).toHaveCount(11);
    await page.keyboard.press("Control+z");
    await expect(typed, where).toHaveCount(0);
  }
  await page.getByTitle("关闭搜索").click();
  await expect(marks).toHaveCount(0);
  expect(await surface(page).evaluate((el) => el.innerHTML)).toBe(content);
});

test("the edit menu opened at the window's bottom-right corner stays 4 px inside it", async ({ openWindow }) => {
  const page = await openWindow("main");
  const field = page.locator("[data-note-title-input]");
  await expect(field).toBeVisible();
  const { width, height } = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
  for (const [x, y] of [
    [width - 1, height - 1],
    [width - 1, 10],
    [10, height - 1],
  ]) {
    await field.evaluate((el, [clientX, clientY]) => {
      el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX, clientY }));
    }, [x, y]);
    const menu = page.locator(".zv-context-menu");
    await expect(menu).toBeVisible();
    await menu.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
    const box = await menu.evaluate((el) => el.getBoundingClientRect().toJSON());
    expect(box.left).toBeGreaterThanOrEqual(4);
    expect(box.top).toBeGreaterThanOrEqual(4);
    expect(width - box.right).toBeGreaterThanOrEqual(4);
    expect(height - box.bottom).toBeGreaterThanOrEqual(4);
    await page.keyboard.press("Escape");
    await expect(menu).toHaveCount(0);
  }
});

test("a picture annotated while another window opens a different note goes into the note it was drawn on", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const other = (await invokeFromPage(page, "notes_create", { request: { title: "另一篇", content: "<p>别的</p>", category: "" } })).body as { id: string };
  const note = await openSeeded(page, "有图", "<p>前</p>");
  const old = `images/${note.id}/pic.png`;
  mkdirSync(path.join(host.dataDir, "images", note.id), { recursive: true });
  writeFileSync(path.join(host.dataDir, old), Buffer.from(ONE_PIXEL_PNG_BASE64, "base64"));
  await invokeFromPage(page, "notes_update", { id: note.id, request: { title: "有图", content: `<p>前<img src="${old}" data-zindle-image="${old}"></p>`, category: "" } });
  await expect(surface(page).locator("img")).toHaveCount(1);
  await surface(page).locator("img").dblclick();
  await expect(page.locator("[data-annotator] canvas")).toHaveAttribute("width", "1");

  expect((await invokeFromPage(page, "open_note_in_editor", { noteId: other.id })).status).toBe(200);
  await expect(page.locator("[data-note-title-input]")).toHaveValue("另一篇");
  await page.locator("[data-annotator-save]").click();
  await expect(page.locator("[data-annotator]")).toHaveCount(0);

  const entry = () => metadata(host.dataDir).find((n) => n.id === note.id)!;
  await expect.poll(() => /data-zindle-image="([^"]+)"/.exec(readFileSync(noteFile(host.dataDir, entry()), "utf8"))?.[1]).toMatch(new RegExp(`^images/${note.id}/[0-9a-f-]{36}\\.png$`));
  const fresh = /data-zindle-image="([^"]+)"/.exec(readFileSync(noteFile(host.dataDir, entry()), "utf8"))![1];
  expect(existsSync(path.join(host.dataDir, fresh))).toBe(true);
  expect(existsSync(path.join(host.dataDir, "images", other.id))).toBe(false);
  await expect(page.locator("[data-note-title-input]")).toHaveValue("另一篇");
});
