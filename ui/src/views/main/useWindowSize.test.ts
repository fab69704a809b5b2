import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useWindowSize } from "./useWindowSize";

// A media query list as the desktop web view keeps it: its answer is worked out after the
// window's resize event has been sent, and then told with a "change" event.
class LaggingQuery extends EventTarget {
  constructor(
    public readonly media: string,
    public matches: boolean,
  ) {
    super();
  }
  settle(matches: boolean) {
    this.matches = matches;
    this.dispatchEvent(new Event("change"));
  }
}

describe("useWindowSize compact flag", () => {
  let query: LaggingQuery;
  const original = window.matchMedia;

  beforeEach(() => {
    query = new LaggingQuery("(max-width: 1079px)", false);
    window.matchMedia = vi.fn(() => query) as unknown as typeof window.matchMedia;
  });
  afterEach(() => {
    window.matchMedia = original;
  });

  test.each([
    ["narrowed below 1080 px", false, true],
    ["widened again", true, false],
  ])("follows the window %s even when the resize event comes before the query's answer", (_name, before, after) => {
    query.matches = before;
    const { result } = renderHook(() => useWindowSize());
    expect(result.current.compact).toBe(before);
    act(() => {
      window.dispatchEvent(new Event("resize"));
      query.settle(after);
    });
    expect(result.current.compact).toBe(after);
  });
});
