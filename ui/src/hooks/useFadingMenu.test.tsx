import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MENU_FADE_MS, useFadingMenu } from "./useFadingMenu";

interface Menu {
  x: number;
  closing: boolean;
}

describe("useFadingMenu", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("close marks the menu closing and drops it after the fade", () => {
    const { result } = renderHook(() => useFadingMenu<Menu>());
    act(() => result.current[1]({ x: 4, closing: false }));
    act(() => result.current[2]());
    expect(result.current[0]).toEqual({ x: 4, closing: true });
    act(() => vi.advanceTimersByTime(MENU_FADE_MS - 1));
    expect(result.current[0]).toEqual({ x: 4, closing: true });
    act(() => vi.advanceTimersByTime(1));
    expect(result.current[0]).toBeNull();
  });

  test("a second close does not restart the fade, and close without a menu does nothing", () => {
    const { result } = renderHook(() => useFadingMenu<Menu>());
    act(() => result.current[2]());
    expect(result.current[0]).toBeNull();
    act(() => result.current[1]({ x: 1, closing: false }));
    act(() => result.current[2]());
    act(() => vi.advanceTimersByTime(MENU_FADE_MS - 50));
    act(() => result.current[2]());
    act(() => vi.advanceTimersByTime(50));
    expect(result.current[0]).toBeNull();
  });

  test("a menu opened again before the fade ends stays open", () => {
    const { result } = renderHook(() => useFadingMenu<Menu>());
    act(() => result.current[1]({ x: 1, closing: false }));
    act(() => result.current[2]());
    act(() => result.current[1]({ x: 2, closing: false }));
    act(() => vi.advanceTimersByTime(MENU_FADE_MS * 2));
    expect(result.current[0]).toEqual({ x: 2, closing: false });
  });
});
