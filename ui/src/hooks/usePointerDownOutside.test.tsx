import { fireEvent, render } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { usePointerDownOutside } from "./usePointerDownOutside";

function Probe({ active, onOutside }: { active: boolean; onOutside: () => void }) {
  usePointerDownOutside(active, (target) => (target as Element).closest?.("[data-inside]") !== null, onOutside);
  return (
    <div>
      <div data-inside="">
        <span data-testid="in">in</span>
      </div>
      <button type="button" data-testid="out" onPointerDown={(e) => e.stopPropagation()}>
        out
      </button>
    </div>
  );
}

describe("usePointerDownOutside", () => {
  test("a press outside calls back even when the page stops it; a press inside does not", () => {
    const onOutside = vi.fn();
    const { getByTestId } = render(<Probe active onOutside={onOutside} />);
    fireEvent.pointerDown(getByTestId("in"));
    expect(onOutside).not.toHaveBeenCalled();
    fireEvent.pointerDown(getByTestId("out"));
    expect(onOutside).toHaveBeenCalledTimes(1);
  });

  test("nothing while inactive or after unmount; the latest callback is the one called", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { getByTestId, rerender, unmount } = render(<Probe active={false} onOutside={first} />);
    fireEvent.pointerDown(getByTestId("out"));
    expect(first).not.toHaveBeenCalled();
    rerender(<Probe active onOutside={first} />);
    rerender(<Probe active onOutside={second} />);
    fireEvent.pointerDown(getByTestId("out"));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    unmount();
    fireEvent.pointerDown(document.body);
    expect(second).toHaveBeenCalledTimes(1);
  });
});
