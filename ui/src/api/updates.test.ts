import { beforeEach, describe, expect, test, vi } from "vitest";

const host = vi.hoisted(() => ({ status: "idle", fail: false, checks: [] as boolean[] }));

vi.mock("./commands", () => ({
  updateStatus: vi.fn(async () => {
    if (host.fail) throw { code: "io", message: "x" };
    return { status: host.status };
  }),
  updateCheck: vi.fn(async (manual: boolean) => {
    host.checks.push(manual);
    return { status: "idle" };
  }),
}));

beforeEach(() => {
  vi.resetModules();
  host.status = "idle";
  host.fail = false;
  host.checks = [];
});

async function run(enabled = true, cancel = false) {
  const { startupUpdateCheck } = await import("./updates");
  const stop = startupUpdateCheck(enabled);
  if (cancel) stop();
  await new Promise((resolve) => setTimeout(resolve, 0));
  return startupUpdateCheck;
}

describe("startupUpdateCheck", () => {
  test.each([
    { status: "idle", checks: [false] },
    { status: "available", checks: [false] },
    { status: "failed", checks: [false] },
    { status: "checking", checks: [] },
    { status: "downloading", checks: [] },
    { status: "downloaded", checks: [] },
    { status: "installing", checks: [] },
    { status: "installScheduled", checks: [] },
  ])("status $status", async ({ status, checks }) => {
    host.status = status;
    await run();
    expect(host.checks).toEqual(checks);
  });

  test.each([
    { name: "disabled", enabled: false, cancel: false, fail: false },
    { name: "cancelled before the answer", enabled: true, cancel: true, fail: false },
    { name: "status failing", enabled: true, cancel: false, fail: true },
  ])("no check when $name", async ({ enabled, cancel, fail }) => {
    host.fail = fail;
    await run(enabled, cancel);
    expect(host.checks).toEqual([]);
  });

  test("checks at most once per window", async () => {
    const again = await run();
    again(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.checks).toEqual([false]);
  });
});
