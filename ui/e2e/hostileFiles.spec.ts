// A path named on the command line that is no plain UTF-8 text file: the window
// keeps answering and says why, in its own language.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, invokeFromPage, openPage, startHost, test } from "./fixtures/host";

// The read runs on the main thread: waiting there for the pipe's writer would
// hold every later command behind it.
test("a pipe named at start is refused in words and the window goes on answering", async ({ context }) => {
  const dir = mkdtempSync(path.join(tmpdir(), "zv-hostile-file-"));
  const file = path.join(dir, "笔记.md");
  execFileSync("mkfifo", [file]);
  const host = await startHost({ args: [file] });
  try {
    const page = await openPage(host, context, "main");
    await expect(page.locator('[data-toast-type="error"]')).toContainText("不支持这种文件或操作");
    const listed = await invokeFromPage(page, "notes_list");
    expect(listed.status).toBe(200);
    expect(host.exitCode()).toBeUndefined();
  } finally {
    await host.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a text file in a legacy code page named at start is refused in the interface's words", async ({ context }) => {
  const dir = mkdtempSync(path.join(tmpdir(), "zv-hostile-file-"));
  const file = path.join(dir, "旧笔记.txt");
  writeFileSync(file, Buffer.from([0xc4, 0xe3, 0xba, 0xc3, 0x0a])); // "你好" in GBK
  const host = await startHost({ args: [file] });
  try {
    const page = await openPage(host, context, "main");
    const toast = page.locator('[data-toast-type="error"]');
    await expect(toast).toContainText("这个文件不是 UTF-8 编码的文本，无法打开");
    await expect(toast).not.toContainText("stream did not contain");
  } finally {
    await host.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
