// A settings file this build cannot read (damaged, written by a newer version
// with a value of another type, or lacking a key every settings file holds): the
// notes stay listed, open and editable with the default settings, the interface
// says in words why the settings cannot open, and the file is left as it was for
// the user to mend or remove.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, invokeFromPage, openPage, openView, startHost, test } from "./fixtures/host";

const damaged = [
  { kind: "cut short", text: '{\n  "locale": "zh-CN",\n  "fontSi' },
  { kind: "with a value of another type", text: '{"fontSize":"big"}' },
];

for (const { kind, text } of damaged) {
  test(`a settings file ${kind} leaves the notes listed and editable`, async ({ context }) => {
    const { root, configDir, dataDir } = damagedInstall(text);
    const host = await startHost({ dataDir, env: { ZINDLE_VELLIX_CONFIG_DIR: configDir } });
    try {
      const page = await openPage(host, context, "main");
      await expect(page.locator("[data-note-id]", { hasText: "旧笔记" })).toBeVisible();
      const created = await invokeFromPage(page, "notes_create", {
        request: { title: "新笔记", content: "<p>新的</p>", category: "" },
      });
      expect(created.status).toBe(200);
      const listed = await invokeFromPage(page, "notes_list");
      expect((listed.body as { title: string }[]).map((n) => n.title)).toEqual(expect.arrayContaining(["新笔记", "旧笔记"]));
      expect(readFileSync(path.join(configDir, "config.json"), "utf8")).toBe(text);
    } finally {
      await host.stop();
      rmSync(root, { recursive: true, force: true });
    }
  });
}

// Settings the host refuses to read: a damaged file, or one that lacks a key every
// settings file holds (a hand-written file naming only the setting it changes).
const unreadable = [...damaged, { kind: "holding only one key", text: '{"externalFileAutoSave":false}' }];

/** A configuration folder with `text` as config.json and a data folder holding one note. */
function damagedInstall(text: string) {
  const root = mkdtempSync(path.join(tmpdir(), "zv-damaged-settings-"));
  const configDir = path.join(root, "config");
  const dataDir = path.join(root, "data");
  mkdirSync(path.join(dataDir, "notes"), { recursive: true });
  mkdirSync(configDir, { recursive: true });
  writeFileSync(path.join(dataDir, "notes", "n1_旧笔记.md"), "# 旧笔记\n还在\n");
  writeFileSync(path.join(configDir, "config.json"), text);
  return { root, configDir, dataDir, noteFile: path.join(dataDir, "notes", "n1_旧笔记.md") };
}

const sentence = "设置文件 config.json 已损坏，无法读取，现按默认设置运行";

test.describe("settings the host cannot read", () => {
  test.use({ locale: "zh-CN" });

  for (const { kind, text } of unreadable) {
    test(`a settings file ${kind}: the first note opens and saves itself, the settings say in words why they cannot open`, async ({ context }) => {
      const install = damagedInstall(text);
      const host = await startHost({ dataDir: install.dataDir, env: { ZINDLE_VELLIX_CONFIG_DIR: install.configDir } });
      try {
        const page = await openPage(host, context, "main");
        await expect(page.locator("[data-note-title-input]")).toHaveValue("旧笔记");
        await expect(page.locator('[data-toast-type="error"]').first()).toContainText(sentence);
        // The note saves itself, as the default settings have it.
        await page.locator("[data-editor-area] textarea").click();
        await page.keyboard.press("Control+End");
        await page.keyboard.type("又写了一行");
        await expect.poll(() => readFileSync(install.noteFile, "utf8"), { timeout: 15_000 }).toContain("又写了一行");
        // The settings cannot open while the file is unreadable: the toast says why.
        await page.getByTitle("账号", { exact: true }).click();
        await page.locator("[data-account-settings]").click();
        await expect(page.locator('[data-toast-type="error"]', { hasText: sentence })).toHaveCount(2);
        await expect(page.locator("[data-settings-panel]")).toHaveCount(0);
        expect(readFileSync(path.join(install.configDir, "config.json"), "utf8")).toBe(text);
      } finally {
        await host.stop();
        rmSync(install.root, { recursive: true, force: true });
      }
    });
  }

  test("a settings file the host cannot read holds up neither the file named at start nor a note tile", async ({ context }) => {
    const install = damagedInstall('{"externalFileAutoSave":false}');
    const file = path.join(install.root, "启动.md");
    writeFileSync(file, "# 从命令行打开\n");
    const host = await startHost({ dataDir: install.dataDir, env: { ZINDLE_VELLIX_CONFIG_DIR: install.configDir }, args: [file] });
    try {
      const page = await openPage(host, context, "main");
      await expect(page.locator(`[data-external-file="${file}"]`)).toBeVisible();
      await expect(page.locator("[data-editor-area] textarea")).toHaveValue("# 从命令行打开\n");
      const listed = (await invokeFromPage(page, "notes_list")).body as { id: string; title: string }[];
      const note = listed.find((n) => n.title === "旧笔记")!;
      const tile = await openView(host, context, `view=tile&noteId=${encodeURIComponent(note.id)}`);
      await expect(tile.getByText("还在")).toBeVisible();
      await expect(tile.locator('[data-toast-type="error"]').first()).toContainText(sentence);
      expect(readFileSync(path.join(install.configDir, "config.json"), "utf8")).toBe('{"externalFileAutoSave":false}');
    } finally {
      await host.stop();
      rmSync(install.root, { recursive: true, force: true });
    }
  });
});
