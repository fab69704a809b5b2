// The note editors in Chromium, on the editor harness inside a window of the real
// host: toolbar formatting, checklists and links in rich text, paste cleaning and
// picture intake through images_save, and the Markdown preview.
import type { Locator, Page } from "@playwright/test";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { deflateSync } from "node:zlib";
import { expect, test } from "./fixtures/editorHarness";
import { pasteTexts } from "./fixtures/clipboard";
import { invokeFromPage } from "./fixtures/host";

const surface = (page: Page) => page.locator("[data-rich-surface]");
const tool = (page: Page, name: string) => page.locator(`[data-editor-tool="${name}"]`);
const richValue = (page: Page) => page.locator('[data-harness="rich-value"]').textContent();

/** Drags a resize handle sideways by dx, held just inside its top left corner. */
async function dragHandle(page: Page, handle: Locator, dx: number) {
  const box = (await handle.boundingBox())!;
  await page.mouse.move(box.x + 6, box.y + 6);
  await page.mouse.down();
  await page.mouse.move(box.x + dx, box.y + 6, { steps: 4 });
  await page.mouse.up();
}

async function typeInto(page: Page, text: string) {
  await surface(page).click();
  await page.keyboard.type(text);
}

/** A small PNG of one colour, built here so the test owns its bytes. */
function solidPng(width: number, height: number, rgb: [number, number, number]): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // truecolour
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("toolbar buttons format the selection and write the dialect's size and colour", async ({ editorPage: page }) => {
  await typeInto(page, "hello world");
  await page.keyboard.press("Control+A");
  await tool(page, "bold").click();
  await expect(surface(page).locator("b")).toHaveText("hello world");
  await expect(tool(page, "bold")).toHaveAttribute("data-active", "true");

  await tool(page, "italic").click();
  await expect(surface(page).locator("b i, i b")).toHaveText("hello world");

  await tool(page, "fontSize").click();
  await page.locator('[data-editor-menu="size"] [data-size-px="17"]').click();
  const font = surface(page).locator("font[size]");
  await expect(font).toHaveAttribute("size", "3");
  await expect(font).toHaveAttribute("style", /font-size: 17px/);

  await tool(page, "color").click();
  await page.locator('[data-editor-menu="color"] [data-color="#e5484d"]').click();
  await expect(surface(page).locator('font[color="#e5484d"]')).toHaveText("hello world");

  await tool(page, "align-center").click();
  await expect(surface(page).locator('[style*="text-align: center"]')).toHaveCount(1);

  const value = await richValue(page);
  expect(value).toContain("<b>");
  expect(value).toContain('color="#e5484d"');
  expect(value).toContain("font-size: 17px");
});

test("a checklist continues with Enter and ticks with a click", async ({ editorPage: page }) => {
  await surface(page).click();
  await tool(page, "checklist").click();
  await page.keyboard.type("first");
  await page.keyboard.press("Enter");
  await page.keyboard.type("second");

  const lines = surface(page).locator("[data-zindle-todo]");
  await expect(lines).toHaveCount(2);
  await expect(lines.nth(0)).toHaveText("first");
  await expect(lines.nth(1)).toHaveText("second");
  for (const i of [0, 1]) {
    await expect(lines.nth(i).locator(":scope > [data-zindle-todo-box]")).toHaveCount(1);
  }

  await lines.nth(0).locator("[data-zindle-todo-box]").click();
  await expect(lines.nth(0)).toHaveAttribute("data-checked", "true");
  await expect(lines.nth(1)).not.toHaveAttribute("data-checked", "true");

  // Enter on an empty checklist line adds another one instead of leaving the list.
  await page.keyboard.press("End");
  await lines.nth(1).click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await expect(lines).toHaveCount(4);
  expect(await richValue(page)).toContain('data-checked="true"');
});

test("checklist lines pasted at the end of a line start lines of their own after it", async ({ editorPage: page }) => {
  const copied = (text: string, checked: boolean) =>
    `<div data-zindle-todo="true" data-checked="${checked}"><span data-zindle-todo-box="true" contenteditable="false"></span>${text}</div>`;
  // The surface's lines: its blocks, and each run of text and inline elements between them.
  const shown = () =>
    surface(page).evaluate((box) => {
      const runs: Element[] = [];
      let run: Element | null = null;
      for (const node of Array.from(box.childNodes)) {
        const block = node instanceof Element && getComputedStyle(node).display === "block";
        if (block || !run) runs.push((run = block ? node : document.createElement("span")));
        if (block) run = null;
        else run!.append(node.cloneNode(true));
      }
      return runs.map((line) => [line.hasAttribute("data-zindle-todo"), line.getAttribute("data-checked"), line.querySelectorAll("[data-zindle-todo-box]").length, line.textContent]);
    });
  await typeInto(page, "first line");
  await page.keyboard.press("End");
  await pasteTexts(surface(page), { "text/html": copied("alpha", true) + copied("beta", false), "text/plain": "alpha\nbeta" });
  await expect.poll(shown).toEqual([
    [false, null, 0, "first line"],
    [true, "true", 1, "alpha"],
    [true, "false", 1, "beta"],
  ]);
});

test("a typed web address becomes a collapsed link", async ({ editorPage: page }) => {
  await typeInto(page, "see https://example.com/a ");
  const link = surface(page).locator("a[data-zindle-url]");
  await expect(link).toHaveAttribute("data-zindle-url", "https://example.com/a");
  await expect(link).toHaveAttribute("href", "https://example.com/a");
  await expect(link).toHaveText("【网址】");
  await page.keyboard.type("after");
  await expect(surface(page)).toHaveText("see 【网址】 after");
});

test("a pasted styled fragment is reduced to the note dialect", async ({ editorPage: page }) => {
  await typeInto(page, "start ");
  const html =
    '<meta charset="utf-8"><base href="https://evil.example/"><b style="font-weight:normal;" id="docs">' +
    '<p style="color:#E5484D;font-family:Arial"><span style="color: rgb(229, 72, 77); font-size: 12pt; background: url(x)">Red</span> and ' +
    '<a href="javascript:alert(1)" onclick="window.__pwned=1">link</a><img src="https://web.example/x.png" onerror="window.__pwned=2"></p>' +
    '<p><u>second</u></p></b><form action="https://evil.example"><input name="q"></form><script>window.__pwned=3</script>';
  await pasteTexts(surface(page), { "text/html": html, "text/plain": "Red and link\nsecond" });

  await expect(surface(page)).toContainText("second");
  const value = (await richValue(page)) ?? "";
  for (const banned of ["javascript", "onclick", "onerror", "<b", "font-family", "<a", "<img", "<form", "<input", "<script", "<base", "url("]) {
    expect(value).not.toContain(banned);
  }
  const red = surface(page).locator("span", { hasText: "Red" });
  await expect(red).toHaveCSS("color", "rgb(229, 72, 77)");
  await expect(red).toHaveCSS("font-size", "12px");
  await expect(surface(page).locator("u")).toHaveText("second");
  expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
});

async function pastePng(page: Page, png: Buffer): Promise<string> {
  await surface(page).click();
  await surface(page).evaluate((el, bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], "shot.png", { type: "image/png" }));
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, Array.from(png));
  const image = surface(page).locator("img[data-zindle-image]").last();
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
  return (await image.getAttribute("data-zindle-image")) ?? "";
}

test("a pasted PNG is stored through the host and shown", async ({ editorPage: page, host }) => {
  const png = solidPng(4, 3, [48, 164, 108]);
  await pastePng(page, png);

  const image = surface(page).locator("img[data-zindle-image]");
  await expect(image).toHaveCount(1);
  const noteId = await page.locator('[data-harness="note-id"]').textContent();
  expect(noteId).toMatch(/^[0-9a-f-]{36}$/);
  const stored = (await image.getAttribute("data-zindle-image")) ?? "";
  expect(stored).toMatch(new RegExp(`^images/${noteId}/[0-9a-f-]{36}\\.png$`));
  await expect(image).toHaveAttribute("style", /width:\s*240px/);
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(4);

  const file = path.join(host.dataDir, stored);
  expect(existsSync(file)).toBe(true);
  expect(Buffer.compare(readFileSync(file), png)).toBe(0);
  expect(await richValue(page)).toContain(`data-zindle-image="${stored}"`);
});

test("a picture the engine pastes by itself under a page-local address is stored like a pasted file", async ({ editorPage: page, host }) => {
  const png = solidPng(6, 2, [200, 40, 40]);
  await typeInto(page, "before ");
  // WebKitGTK's paste event carries no data for a picture on the clipboard; its own paste
  // then puts the picture at the caret under a blob: address, as done here after the event.
  await surface(page).evaluate((el, bytes) => {
    const address = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: "image/png" }));
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: new DataTransfer(), bubbles: true, cancelable: true }));
    document.execCommand("insertHTML", false, `<img src="${address}">`);
  }, Array.from(png));

  const image = surface(page).locator("img[data-zindle-image]");
  await expect(image).toHaveCount(1);
  await expect(surface(page).locator('img[src^="blob:"]')).toHaveCount(0);
  const stored = (await image.getAttribute("data-zindle-image")) ?? "";
  const noteId = await page.locator('[data-harness="note-id"]').textContent();
  expect(stored).toMatch(new RegExp(`^images/${noteId}/[0-9a-f-]{36}\\.png$`));
  expect(Buffer.compare(readFileSync(path.join(host.dataDir, stored)), png)).toBe(0);
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(6);
  await expect.poll(() => richValue(page)).toContain(`data-zindle-image="${stored}"`);
  expect(await richValue(page)).not.toContain("blob:");
  await expect(surface(page)).toContainText("before");
});

test("a Markdown note is previewed with a formula and an alert", async ({ editorPage: page }) => {
  const source = page.locator("[data-md-source]");
  await source.click();
  await page.locator('[data-md-format="bold"]').click();
  await expect(source).toHaveValue("**粗体文本**");
  await expect
    .poll(() => source.evaluate((el: HTMLTextAreaElement) => el.value.slice(el.selectionStart, el.selectionEnd)))
    .toBe("粗体文本");

  await source.fill("> [!WARNING]\n> Mind $E=mc^2$ here\n\n$$\na^2+b^2=c^2\n$$\n\n# Title");
  const preview = page.locator("[data-md-preview]");
  const alert = preview.locator('[role="note"][data-alert-type="warning"]');
  await expect(alert).toBeVisible();
  await expect(alert.locator(".zindle-md-alert-title")).toHaveText("警告");
  await expect(alert.locator(".katex")).toHaveCount(1);
  await expect(alert).not.toContainText("[!WARNING]");
  await expect(preview.locator(".katex-display")).toHaveCount(1);
  await expect(preview.locator("h1#title")).toHaveText("Title");

  await source.fill("```ts\nconst a = 1;\n```");
  const block = preview.locator("pre.zindle-md-pre");
  await expect(block.locator(".zindle-md-pre-lang")).toHaveText("ts");
  await block.hover();
  await block.locator(".zindle-md-copy").click();
  await expect(block.locator(".zindle-md-copy")).toHaveText("已复制");
  const copied = await invokeFromPage(page, "clipboard.read_text");
  expect(copied.body).toBe("const a = 1;\n");
});

// In the split view the preview's scroll moves the source, and the source's scroll
// that this causes must not be carried back: it stopped a link's smooth scroll at
// its first step.
test("a heading link and a footnote in the split view's preview scroll to their target", async ({ editorPage: page }) => {
  const source = page.locator("[data-md-source]");
  const preview = page.locator("[data-md-preview]");
  const filler = Array.from({ length: 80 }, (_, i) => `Line ${i} of the text.`).join("\n\n");
  await source.fill(`# Top\n\n[to the end](#the-end) and a note[^1]\n\n${filler}\n\n## The End\n\nLast.\n\n[^1]: The source.`);
  const targetTop = (selector: string) =>
    preview.evaluate((pane, selector) => {
      const target = pane.querySelector(selector)!;
      return Math.min(pane.scrollHeight - pane.clientHeight, pane.scrollTop + target.getBoundingClientRect().top - pane.getBoundingClientRect().top);
    }, selector);
  const scrollTop = () => preview.evaluate((pane) => pane.scrollTop);
  for (const [link, target] of [
    ["a[href='#the-end']", "h2#the-end"],
    ["sup a", "section[data-footnotes] li"],
  ]) {
    await preview.evaluate((pane) => (pane.scrollTop = 0));
    await expect(preview.locator(target)).toBeAttached();
    await preview.locator(link).click();
    const wanted = await targetTop(target);
    expect(wanted).toBeGreaterThan(1000);
    await expect.poll(scrollTop).toBeGreaterThan(wanted - 2);
    expect(await source.evaluate((area) => area.scrollTop)).toBeGreaterThan(0);
  }
});

test("a long word or address in the Markdown preview wraps within the pane", async ({ editorPage: page }) => {
  const source = page.locator("[data-md-source]");
  const preview = page.locator("[data-md-preview]");
  const word = "x".repeat(400);
  const address = `https://example.com/${"segment-".repeat(60)}end`;
  await source.fill(`${word}\n\n[${address}](${address})\n\n**${word}**`);
  await expect(preview.locator("a")).toHaveCount(1);
  const overflow = await preview.evaluate((pane) => pane.scrollWidth - pane.clientWidth);
  expect(overflow).toBeLessThanOrEqual(0);
  await expect(preview).toContainText(word);
});

test("an image that fails to load is read again through images_read", async ({ editorPage: page }) => {
  const stored = await pastePng(page, solidPng(5, 5, [229, 72, 77]));
  const image = surface(page).locator("img[data-zindle-image]");
  await image.evaluate((img: HTMLImageElement) => img.setAttribute("src", "/missing/picture.png"));
  await expect(image).toHaveAttribute("src", /^blob:/);
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(5);
  await expect(image).toHaveAttribute("data-zindle-image", stored);
});

test("the image tools resize within the content width and remove the image", async ({ editorPage: page }) => {
  // Wide and flat, so that at full width it still fits the surface without scrolling.
  await pastePng(page, solidPng(400, 40, [0, 145, 255]));
  const image = surface(page).locator("img[data-zindle-image]");
  await image.hover();
  const handle = page.locator(".zindle-image-resize");
  await dragHandle(page, handle, -1000);
  await expect(image).toHaveAttribute("style", /width: 60px/);
  expect(await richValue(page)).toMatch(/width: 60px; height: auto/);

  await image.hover();
  await dragHandle(page, handle, 5000);
  const widths = await surface(page).evaluate((el) => {
    const style = getComputedStyle(el);
    const content = Math.round(el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight));
    return { content, image: parseFloat((el.querySelector("img") as HTMLImageElement).style.width) };
  });
  expect(widths.image).toBe(widths.content);

  await image.hover();
  await page.locator(".zindle-image-remove").click();
  await expect(surface(page).locator("img")).toHaveCount(0);
  expect(await richValue(page)).not.toContain("<img");
});

test("the annotator stores a new PNG and the note points at it", async ({ editorPage: page, host }) => {
  const png = solidPng(60, 40, [255, 255, 255]);
  const old = await pastePng(page, png);
  await surface(page).locator("img").dblclick();
  const canvas = page.locator("[data-annotator] canvas");
  await expect(canvas).toHaveAttribute("width", "60");
  await page.locator('[data-annotator] [data-tool="rect"]').click();
  const box = (await canvas.boundingBox())!;
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 5, box.y + box.height - 5, { steps: 3 });
  await page.mouse.up();
  await page.locator("[data-annotator-save]").click();
  await expect(page.locator("[data-annotator]")).toHaveCount(0);

  const image = surface(page).locator("img[data-zindle-image]");
  const fresh = (await image.getAttribute("data-zindle-image")) ?? "";
  expect(fresh).not.toBe(old);
  expect(fresh).toMatch(/^images\/[0-9a-f-]{36}\/[0-9a-f-]{36}\.png$/);
  expect(Buffer.compare(readFileSync(path.join(host.dataDir, old)), png)).toBe(0);
  const saved = readFileSync(path.join(host.dataDir, fresh));
  expect(saved.subarray(1, 4).toString("ascii")).toBe("PNG");
  expect(Buffer.compare(saved, png)).not.toBe(0);
  expect(await richValue(page)).toContain(fresh);
});

// A photo wider than the window, at 100 %: centring it pushed its left part out of the
// picture area's reach, where no scrolling could bring it back to draw on.
test("the annotator can scroll to both edges of a picture wider than the window", async ({ editorPage: page }) => {
  await pastePng(page, solidPng(3000, 40, [255, 255, 255]));
  await surface(page).locator("img").dblclick();
  const canvas = page.locator("[data-annotator] canvas");
  await expect(canvas).toHaveAttribute("width", "3000");
  const edges = () =>
    page.locator(".zindle-annotator-stage").evaluate((stage) => {
      const pictureBox = stage.querySelector("canvas")!.getBoundingClientRect();
      const stageBox = stage.getBoundingClientRect();
      return { left: pictureBox.left - stageBox.left, right: stageBox.right - pictureBox.right };
    });
  await page.locator(".zindle-annotator-stage").evaluate((stage) => (stage.scrollLeft = 0));
  expect((await edges()).left).toBeGreaterThanOrEqual(0);
  await page.locator(".zindle-annotator-stage").evaluate((stage) => (stage.scrollLeft = stage.scrollWidth));
  expect((await edges()).right).toBeGreaterThanOrEqual(0);
});

test("Enter in an empty bullet item adds another item, and copying numbered items keeps their numbers", async ({
  editorPage: page,
}) => {
  await surface(page).click();
  await tool(page, "orderedList").click();
  for (const item of ["one", "two", "three", "four"]) {
    await page.keyboard.type(item);
    await page.keyboard.press("Enter");
  }
  await page.keyboard.press("Enter");
  await expect(surface(page).locator("ol > li")).toHaveCount(6);

  const copied = await surface(page).evaluate((el) => {
    const items = el.querySelectorAll("ol > li");
    const range = document.createRange();
    range.setStart(items[2].firstChild!, 0);
    range.setEnd(items[3].firstChild!, 4);
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
    const transfer = new DataTransfer();
    el.dispatchEvent(new ClipboardEvent("copy", { clipboardData: transfer, bubbles: true, cancelable: true }));
    return { text: transfer.getData("text/plain"), html: transfer.getData("text/html") };
  });
  expect(copied.text).toBe("3. three\n4. four");
  expect(copied.html).toContain("<li>three</li>");
});

test("bold switched on at a caret follows the caret into plain text of the same note", async ({ editorPage: page }) => {
  await typeInto(page, "plain words");
  await page.keyboard.press("End");
  await tool(page, "bold").click();
  await page.keyboard.type("B1");
  await expect(surface(page).locator("b")).toHaveText("B1");
  await surface(page).click({ position: { x: 18, y: 14 } });
  // The pending format is applied again on the next frame, at the new caret.
  await expect.poll(() => page.evaluate(() => document.queryCommandState("bold"))).toBe(true);
  await page.keyboard.type("X");
  await expect(surface(page)).toHaveText("Xplain wordsB1");
  await expect(surface(page).locator("b", { hasText: "X" })).toHaveCount(1);
});

test("a preview image resized in the Markdown editor becomes an img tag with its width", async ({ editorPage: page }) => {
  const stored = await pastePng(page, solidPng(300, 150, [142, 78, 198]));
  const source = page.locator("[data-md-source]");
  await source.fill(`before\n\n![shot](${stored})\n\nafter`);
  const image = page.locator(`[data-md-preview] img[data-md-src="${stored}"]`);
  await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(300);
  await image.hover();
  const handle = page.locator("[data-md-image-tools] .zindle-image-resize");
  await dragHandle(page, handle, -2000);
  await expect(source).toHaveValue(`before\n\n<img src="${stored}" alt="" width="60">\n\nafter`);

  const body = (await page.locator("[data-md-editor] .zindle-md-body").boundingBox())!;
  const split = page.locator("[data-md-split-handle]");
  const at = (await split.boundingBox())!;
  await page.mouse.move(at.x + 3, at.y + 20);
  await page.mouse.down();
  await page.mouse.move(body.x - 50, at.y + 20, { steps: 4 });
  await page.mouse.up();
  const width = (await source.boundingBox())!.width;
  expect(Math.abs(width - body.width * 0.25)).toBeLessThan(2);
});
