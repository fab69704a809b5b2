// A settings file this build cannot read (damaged, or written by a newer
// version with a value of another type): the notes stay listed and editable,
// and the file is left as it was for the user to mend or remove.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, invokeFromPage, openPage, startHost, test } from "./fixtures/host";

const damaged = [
  { kind: "cut short", text: '{\n  "locale": "zh-CN",\n  "fontSi' },
  { kind: "with a value of another type", text: '{"fontSize":"big"}' },
];

for (const { kind, text } of damaged) {
  test(`a settings file ${kind} leaves the notes listed and editable`, async ({ context }) => {
    const root = mkdtempSync(path.join(tmpdir(), "zv-damaged-settings-"));
    const configDir = path.join(root, "config");
    const dataDir = path.join(root, "data");
    mkdirSync(path.join(dataDir, "notes"), { recursive: true });
    mkdirSync(configDir, { recursive: true });
    writeFileSync(path.join(dataDir, "notes", "n1_旧笔记.md"), "# 旧笔记\n还在\n");
    writeFileSync(path.join(configDir, "config.json"), text);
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
