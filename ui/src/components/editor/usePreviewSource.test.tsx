import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { PREVIEW_TYPING_DELAY_MS, usePreviewSource } from "./usePreviewSource";

let area: HTMLTextAreaElement;

beforeEach(() => {
  vi.useFakeTimers();
  area = document.createElement("textarea");
  document.body.append(area);
});

afterEach(() => {
  area.remove();
  vi.useRealTimers();
});

test("while the source is typed in, the preview follows after the last change; otherwise at once", () => {
  const ref = { current: area };
  const { result, rerender } = renderHook(({ value }) => usePreviewSource(value, ref), { initialProps: { value: "a" } });
  expect(result.current).toBe("a");

  area.focus();
  for (const value of ["ab", "abc", "abcd"]) {
    rerender({ value });
    act(() => void vi.advanceTimersByTime(PREVIEW_TYPING_DELAY_MS - 50));
    expect(result.current).toBe("a");
  }
  act(() => void vi.advanceTimersByTime(50));
  expect(result.current).toBe("abcd");

  area.blur();
  rerender({ value: "another note" });
  expect(result.current).toBe("another note");
  area.focus();
  rerender({ value: "another note!" });
  expect(result.current).toBe("another note");
});
