// Typing at once after choosing a kind in the new-note menu: the keys come before
// the new note's title field can take the caret (the host makes the note first).
// They land in that title, in order, and nowhere else.
import { readFileSync } from "node:fs";
import { noteFile, type StoredNote, storedNotes } from "./fixtures/dataFolder";
import { expect, test } from "./fixtures/host";

const metadata = storedNotes;
const noteText = (dataDir: string, entry: StoredNote) => readFileSync(noteFile(dataDir, entry), "utf8");

for (const kind of ["html", "markdown"] as const) {
  test(`keys typed while a new ${kind} note is being made land in its title, in order`, async ({ host, openWindow }) => {
    const page = await openWindow("main");
    const guideTitle = "云端同步说明";
    await page.locator("[data-note-id]", { hasText: guideTitle }).click();
    await expect(page.locator("[data-note-title-input]")).toHaveValue(guideTitle);
    const guide = metadata(host.dataDir).find((n) => n.title === guideTitle)!;
    const guideBefore = noteText(host.dataDir, guide);
    // The caret rests in the open note's text, as after reading or writing in it.
    await page.locator('[data-rich-surface="true"]').click();

    // The host takes its time to make the note, as on a busy machine.
    await page.route("**/__zv/invoke/notes_create", async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await route.continue();
    });
    await page.locator("[data-new-note]").click();
    await page.locator(`[data-new-note-kind="${kind}"]`).click();
    await page.keyboard.type("Plan for Monday", { delay: 20 });

    const title = page.locator("[data-note-title-input]");
    await expect(title).toHaveValue("Plan for Monday", { timeout: 15_000 });
    await expect(title).toBeFocused();
    await page.keyboard.type(" and Tuesday");
    await expect(title).toHaveValue("Plan for Monday and Tuesday");
    await expect
      .poll(() => metadata(host.dataDir).map((n) => n.title), { timeout: 15_000 })
      .toEqual(expect.arrayContaining(["Plan for Monday and Tuesday", guideTitle]));
    // Nothing went into the note that was open.
    expect(noteText(host.dataDir, guide)).toBe(guideBefore);
  });
}

// Notes made in quick turn on a busy machine: the next choice comes while the note before
// is still being made. Each note keeps the title typed for it, and no key goes elsewhere.
test("notes chosen one after another while each is still being made keep their own typed titles", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await expect(page.locator("[data-note-id]", { hasText: "云端同步说明" })).toBeVisible();
  await page.route("**/__zv/invoke/notes_create", async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 400));
    await route.continue();
  });
  const titles = ["一号", "二号", "三号", "四号"];
  for (const title of titles) {
    await page.locator("[data-new-note]").click();
    await page.locator('[data-new-note-kind="html"]').click();
    await page.keyboard.type(title, { delay: 20 });
  }
  const title = page.locator("[data-note-title-input]");
  await expect(title).toHaveValue("四号", { timeout: 15_000 });
  await expect(title).toBeFocused();
  await expect
    .poll(() => metadata(host.dataDir).map((n) => n.title).sort(), { timeout: 15_000 })
    .toEqual([...titles, "云端同步说明"].sort());
});
