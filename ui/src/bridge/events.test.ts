import { describe, expect, test, vi } from "vitest";
import { EventRegistry } from "./events";

describe("EventRegistry", () => {
  test("delivers an event to its listeners only, in order, with the listener id", () => {
    const registry = new EventRegistry();
    const seen: string[] = [];
    const a = registry.add<number>("images-pruned", (payload, ev) => seen.push(`a:${payload}:${ev.id}`));
    registry.add<number>("images-pruned", (payload) => seen.push(`b:${payload}`));
    registry.add("notes-changed", () => seen.push("other"));
    registry.dispatch({ event: "images-pruned", payload: 2 });
    expect(seen).toEqual([`a:2:${a}`, "b:2"]);
  });

  test("a removed listener, also one removed during dispatch, is not called", () => {
    const registry = new EventRegistry();
    const second = vi.fn();
    let secondId = 0;
    registry.add("config-changed", () => registry.remove(secondId));
    secondId = registry.add("config-changed", second);
    registry.dispatch({ event: "config-changed", payload: {} });
    expect(second).not.toHaveBeenCalled();
    expect(registry.count("config-changed")).toBe(1);
  });

  test("a throwing listener does not stop the others", () => {
    const registry = new EventRegistry();
    const after = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    registry.add("e", () => {
      throw new Error("boom");
    });
    registry.add("e", after);
    registry.dispatch({ event: "e", payload: 1 });
    expect(after).toHaveBeenCalledWith(1, { event: "e", id: 2, payload: 1 });
    error.mockRestore();
  });
});
