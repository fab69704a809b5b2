import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

type Handler = (payload: unknown) => void;
const host = vi.hoisted(() => ({
  handlers: new Map<string, Handler>(),
  reads: 0,
  status: { status: "idle" } as Record<string, unknown>,
  failListen: "",
  unlistened: [] as string[],
}));

vi.mock("../bridge", () => ({
  listen: vi.fn(async (event: string, handler: Handler) => {
    if (event === host.failListen) throw new Error("bridge gone");
    host.handlers.set(event, handler);
    return () => host.unlistened.push(event);
  }),
}));
vi.mock("../api/commands", () => ({
  updateStatus: vi.fn(async () => {
    host.reads += 1;
    return { ...host.status };
  }),
}));

import { useUpdateState } from "./useUpdateState";

let latest: { current: unknown } = { current: null };
function Probe() {
  latest = useUpdateState();
  return null;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  host.handlers.clear();
  host.reads = 0;
  host.failListen = "";
  host.unlistened = [];
});
afterEach(() => vi.restoreAllMocks());

describe("useUpdateState", () => {
  test("reads the state at start, takes the state events and re-reads after error events", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<Probe />);
    await settle();
    expect(host.reads).toBe(1);
    expect(latest.current).toEqual({ status: "idle" });
    for (const event of ["update://checking", "update://checked", "update://download-finished", "update://install-finished"]) {
      host.handlers.get(event)!({ status: event });
      expect(latest.current).toEqual({ status: event });
    }
    host.status = { status: "failed" };
    host.handlers.get("update://error")!({ code: "x" });
    await settle();
    expect(host.reads).toBe(2);
    expect(errors).not.toHaveBeenCalled();
    host.handlers.get("update://auto-check-error")!({ code: "updateGithubApi" });
    await settle();
    expect(host.reads).toBe(3);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith("automatic update check failed", { code: "updateGithubApi" });
    expect(latest.current).toEqual({ status: "failed" });
  });

  test("a listener that cannot be bound removes the ones bound so far", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    host.failListen = "update://download-finished";
    render(<Probe />);
    await settle();
    expect(host.unlistened).toEqual(["update://checking", "update://checked"]);
    expect(errors).toHaveBeenCalledWith("failed to bind update event listeners", expect.anything());
  });
});
