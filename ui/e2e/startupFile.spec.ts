// A file named on the command line opens in the main window at start.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, invokeFromPage, openPage, startHost, test } from "./fixtures/host";

test("a .md file given at start opens as an external file, once", async ({ context }) => {
  const dir = mkdtempSync(path.join(tmpdir(), "zv-start-file-"));
  const file = path.join(dir, "启动.md");
  writeFileSync(file, "# 从命令行打开\n");
  const host = await startHost({ args: [file] });
  try {
    const page = await openPage(host, context, "main");
    await expect(page.locator(`[data-external-file="${file}"]`)).toBeVisible();
    await expect(page.locator("[data-editor-area] textarea")).toHaveValue("# 从命令行打开\n");
    // The page took the path at start: it is handed out once.
    expect(await invokeFromPage(page, "take_startup_file")).toEqual({ status: 200, body: null });
  } finally {
    await host.stop();
  }
});
