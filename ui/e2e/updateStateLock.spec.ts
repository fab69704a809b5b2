// The update state file's lock held by another process (the update helper, a second
// copy of the program, or one that was killed while it held it) holds up no other
// command: the update status read waits for the lock off the main thread and fails
// on the lock's time limit.
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { expect, noteListWhileWaiting, test, waitForHostEvent } from "./fixtures/host";

test("the note list answers while an update status read waits on a lock held elsewhere", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const updates = path.join(host.configDir, "updates");
  // The start-up check has ended (this build refuses it) and let go of the lock.
  await waitForHostEvent(page, "update://checked", 15_000);
  writeFileSync(path.join(updates, "state.lock"), `4242 ${new Date().toISOString()}\n`);

  const timed = await noteListWhileWaiting(page, "update_status");

  expect(timed.list.status).toBe(200);
  expect(timed.list.ms).toBeLessThan(2000);
  expect(timed.slow.status).toBe(400);
  expect(JSON.parse(timed.slow.body).code).toBe("updateStateLockTimeout");
  expect(timed.slow.ms).toBeGreaterThan(9000);

  rmSync(path.join(updates, "state.lock"));
  const status = await page.evaluate(async () => {
    const token = sessionStorage.getItem("zv-window-token") ?? "";
    const response = await fetch("/__zv/invoke/update_status", {
      method: "POST",
      headers: { "content-type": "application/json", "x-zv-window": token },
      body: "{}",
    });
    return { status: response.status, body: await response.json() };
  });
  expect(status).toMatchObject({ status: 200, body: { status: "failed", installKind: "unknown" } });
});
