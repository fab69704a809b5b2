// A long Markdown note in the main window's split view, against the real host: typing
// renders again only the preview part the caret is in. The others keep their elements,
// and React does not render them again (it hands each element it renders a new props
// object, which it keeps on the element), through the pause, the report to the window,
// the automatic save and the list's refresh that follow each key.
import { expect, invokeFromPage, test } from "./fixtures/host";

const SECTIONS = 200;

/** 200 sections of a heading and 49 lines: about 590,000 characters. */
function longNote(): string {
  const lines: string[] = [];
  for (let i = 0; i < SECTIONS * 50; i++) {
    lines.push(i % 50 === 0 ? `## Section ${i / 50}` : `Line ${i} with some **bold** words, \`code\` and a [link](x.md).`);
  }
  return lines.join("\n") + "\n";
}

test("typing in a long Markdown note in split view re-renders only the preview part typed in", async ({ openWindow }) => {
  // The first render of the whole preview takes seconds on an idle machine and far longer under
  // the full suite's load: the waits are generous, the assertions are not.
  test.setTimeout(480_000);
  const page = await openWindow("main");
  const created = await invokeFromPage(page, "notes_create", { request: { title: "长的", content: longNote(), category: "", format: "markdown" } });
  expect(created.status).toBe(200);
  await page.locator("[data-note-id]", { hasText: "长的" }).click();
  await page.getByRole("radio", { name: "分栏" }).click();
  const source = page.locator("[data-editor-area] textarea[data-md-source]");
  const preview = page.locator("[data-editor-area] [data-md-preview]");
  await expect(preview.locator("h2")).toHaveCount(SECTIONS, { timeout: 180_000 });
  await expect(preview).toContainText("Line 9999 with some", { timeout: 60_000 });

  // Each element the preview shows now, with the props React rendered it with.
  await preview.evaluate((pane) => {
    const seen = new WeakMap<Element, unknown>();
    const props = (element: Element) => (element as unknown as Record<string, unknown>)[Object.keys(element).find((key) => key.startsWith("__reactProps$")) ?? ""];
    for (const element of pane.querySelectorAll("h2, p")) seen.set(element, props(element));
    (window as unknown as { renderedAgain(): string[] }).renderedAgain = () =>
      Array.from(pane.querySelectorAll("h2, p"))
        .filter((element) => seen.get(element) === undefined || seen.get(element) !== props(element))
        .map((element) => (element.tagName === "H2" ? element.textContent! : `p after ${element.previousElementSibling?.textContent}`));
  });

  await source.click();
  await source.evaluate((area: HTMLTextAreaElement) => {
    const at = area.value.indexOf("Line 5010 ");
    area.setSelectionRange(at, at);
  });
  let typed = "";
  for (const key of ["Q", "W", "E"]) {
    await page.keyboard.press(key);
    typed += key;
    // Shown in the preview once typing paused; then the save and the list's refresh.
    await expect(preview).toContainText(`${typed}Line 5010 with some`, { timeout: 90_000 });
    await page.waitForTimeout(1_500);
  }

  const again = await page.evaluate(() => (window as unknown as { renderedAgain(): string[] }).renderedAgain());
  const others = again.filter((what) => what !== "Section 100" && what !== "p after Section 100");
  expect(others.length, `rendered again: ${others.slice(0, 6).join(", ")}, ...`).toBe(0);
  await expect(preview.locator("h2")).toHaveCount(SECTIONS, { timeout: 60_000 });
});
