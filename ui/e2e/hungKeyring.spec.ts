// A keyring that owns its bus name but never answers (a hung daemon) holds up
// no other command: the settings read waits off the main thread and fails on
// the keyring's time limit with the store's own text.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect, noteListWhileWaiting, openPage, startHost, test, type Host } from "./fixtures/host";
import { startKeyring, type Keyring } from "./fixtures/keyring";

let root: string;
let keyring: Keyring;
let host: Host;

test.afterEach(async () => {
  await host?.stop();
  keyring?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the note list answers while a settings read waits on a hung keyring, which then fails", async ({ context }) => {
  root = mkdtempSync(path.join(tmpdir(), "zv-hung-keyring-"));
  keyring = await startKeyring(root);
  keyring.hang();
  host = await startHost({ env: keyring.env });
  const page = await openPage(host, context, "main");

  const timed = await noteListWhileWaiting(page, "sync_config_get");

  expect(timed.list.status).toBe(200);
  expect(timed.list.ms).toBeLessThan(2000);
  expect(timed.slow.status).toBe(400);
  expect(timed.slow.body).toContain("无法访问系统凭据管理器");
  expect(timed.slow.ms).toBeLessThan(10_000);
});
