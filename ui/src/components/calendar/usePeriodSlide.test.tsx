import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { usePeriodSlide } from "./usePeriodSlide";

// Animation frames that run only when the test says so: a busy page draws its next
// frame late, after timers that were due meanwhile.
let frames: FrameRequestCallback[] = [];
const runFrames = () => {
  const due = frames;
  frames = [];
  due.forEach((f) => f(performance.now()));
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => frames.push(f));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("a slide between two periods", () => {
  test.each([
    ["frames as usual", false],
    ["the new period drawn after the slide's end was due", true],
  ])("ends at rest with no transform left on the grid (%s)", (_name, late) => {
    const { result } = renderHook(() => usePeriodSlide());
    const apply = vi.fn();
    act(() => result.current.slide(1, apply));
    expect(result.current.sliding).toBe("out");
    act(() => void vi.advanceTimersByTime(200));
    expect(apply).toHaveBeenCalledOnce();
    if (late) act(() => void vi.advanceTimersByTime(400));
    for (let i = 0; i < 3; i++) act(runFrames);
    act(() => void vi.advanceTimersByTime(400));
    for (let i = 0; i < 3; i++) act(runFrames);
    expect(result.current.sliding).toBe("idle");
    // A transform would make the grid the frame of the fixed label that follows a dragged bar.
    expect(result.current.style).toBeUndefined();
    const next = vi.fn();
    act(() => result.current.slide(-1, next));
    act(() => void vi.advanceTimersByTime(200));
    expect(next).toHaveBeenCalledOnce();
  });
});
