import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { usePanels } from "./usePanels";

type Panels = ReturnType<typeof usePanels>;

// A panel that becomes the shown one must end up entered (opaque), whatever it replaces.
describe("usePanels entrance", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  const frames = () => act(() => vi.advanceTimersByTime(100));

  test.each<[string, (p: Panels) => unknown, string]>([
    ["account over the to-do panel", (p) => p.toggleAccount(), "account"],
    ["settings over the to-do panel", (p) => p.toggleSettings(), "settings"],
    ["recycle bin over the to-do panel", (p) => p.openRecycle(), "recycle"],
  ])("%s is shown and entered", async (_name, open, expected) => {
    const { result } = renderHook(() => usePanels(true, async () => undefined));
    expect(result.current.shownPanel).toBe("todo");
    await act(async () => {
      await open(result.current);
    });
    frames();
    expect(result.current.shownPanel).toBe(expected);
    expect(result.current.panelEntered).toBe(true);
  });

  test("a panel closed and opened again before its exit ends is entered again", () => {
    const { result } = renderHook(() => usePanels(true, async () => undefined));
    act(() => result.current.toggleTodo());
    expect(result.current.panelEntered).toBe(false);
    act(() => result.current.toggleTodo());
    frames();
    expect(result.current.shownPanel).toBe("todo");
    expect(result.current.panelEntered).toBe(true);
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current.panelEntered).toBe(true);
  });
});
