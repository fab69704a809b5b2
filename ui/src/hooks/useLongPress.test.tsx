import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { useLongPress } from "./useLongPress";

function Item({ onLongPress, onClick }: { onLongPress: (id: string) => void; onClick: () => void }) {
  const press = useLongPress(onLongPress);
  return (
    <button
      type="button"
      data-item
      onPointerDown={(e) => press.start(e, "t1")}
      onClick={() => {
        if (!press.consumeClick()) onClick();
      }}
    />
  );
}

describe("a long press on an item", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // How long the press is held, whether the page's timers ran meanwhile, and the outcome.
  test.each([
    ["mouse held 480 ms, timers ran", "mouse", 480, true, true],
    ["mouse held 600 ms, page too busy to run timers", "mouse", 600, false, true],
    ["mouse released at 300 ms", "mouse", 300, true, false],
    ["touch held 320 ms, page too busy to run timers", "touch", 320, false, true],
    ["touch released at 200 ms", "touch", 200, false, false],
  ])("%s", (_name, pointerType, heldMs, timersRan, long) => {
    const onLongPress = vi.fn();
    const onClick = vi.fn();
    const { container } = render(<Item onLongPress={onLongPress} onClick={onClick} />);
    const item = container.querySelector("[data-item]")!;
    fireEvent.pointerDown(item, { button: 0, pointerId: 1, pointerType });
    if (timersRan) act(() => vi.advanceTimersByTime(heldMs));
    else vi.setSystemTime(Date.now() + heldMs);
    fireEvent.pointerUp(window, { pointerId: 1, pointerType });
    fireEvent.click(item);
    act(() => vi.advanceTimersByTime(1000));
    expect(onLongPress.mock.calls).toEqual(long ? [["t1"]] : []);
    expect(onClick).toHaveBeenCalledTimes(long ? 0 : 1);
  });
});
