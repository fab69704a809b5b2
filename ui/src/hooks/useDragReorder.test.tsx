import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { useDragReorder, type DragReorderOptions } from "./useDragReorder";

// jsdom lays nothing out: each item gets a fixed 40 px row.
function rect(i: number): DOMRect {
  return { left: 0, top: i * 50, right: 200, bottom: i * 50 + 40, width: 200, height: 40, x: 0, y: i * 50, toJSON() {} } as DOMRect;
}

function List(props: Omit<DragReorderOptions, "container"> & { onClickItem?: (id: string, swallowed: boolean) => void }) {
  const { onClickItem, ...options } = props;
  const { start, draggingId, consumeClick } = useDragReorder({
    ...options,
    container: () => document.querySelector<HTMLElement>("[data-list]"),
  });
  return (
    <div data-list="" data-dragging={draggingId ?? ""}>
      {["a", "b", "c"].map((id, i) => (
        <div
          key={id}
          data-drag-id={id}
          ref={(el) => {
            if (el) el.getBoundingClientRect = () => rect(i);
          }}
          onPointerDown={(e) => start(e, id)}
          onClick={() => onClickItem?.(id, consumeClick())}
        >
          {id}
        </div>
      ))}
    </div>
  );
}

const item = (id: string) => document.querySelector<HTMLElement>(`[data-drag-id="${id}"]`)!;
const pointer = (type: string, x: number, y: number) =>
  act(() => {
    window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true }));
  });

describe("useDragReorder", () => {
  test("a release after moving 4 px is a plain click", () => {
    const onCommit = vi.fn();
    const onDragStart = vi.fn();
    const onClickItem = vi.fn();
    render(<List onCommit={onCommit} onDragStart={onDragStart} onClickItem={onClickItem} />);
    fireEvent.pointerDown(item("a"), { button: 0, clientX: 10, clientY: 10, pointerType: "mouse" });
    pointer("pointermove", 14, 14);
    pointer("pointerup", 14, 14);
    fireEvent.click(item("a"));
    expect(onDragStart).not.toHaveBeenCalled();
    expect(onCommit).not.toHaveBeenCalled();
    expect(onClickItem).toHaveBeenCalledWith("a", false);
  });

  test("a drag past the threshold commits the target and swallows one click", () => {
    const onCommit = vi.fn();
    const onDragEnd = vi.fn();
    const onClickItem = vi.fn();
    render(<List onCommit={onCommit} onDragEnd={onDragEnd} onClickItem={onClickItem} />);
    fireEvent.pointerDown(item("a"), { button: 0, clientX: 10, clientY: 10, pointerType: "mouse" });
    pointer("pointermove", 10, 16);
    expect(document.querySelector("[data-list]")).toHaveAttribute("data-dragging", "a");
    expect(document.body.style.userSelect).toBe("none");
    pointer("pointermove", 10, 500);
    pointer("pointerup", 10, 500);
    expect(onCommit).toHaveBeenCalledWith("a", { id: "c", after: true });
    expect(onDragEnd).toHaveBeenCalledTimes(1);
    expect(document.body.style.userSelect).toBe("");
    expect(document.querySelector("[data-drag-ghost]")).toBeNull();
    fireEvent.click(item("a"));
    fireEvent.click(item("a"));
    expect(onClickItem.mock.calls).toEqual([
      ["a", true],
      ["a", false],
    ]);
  });

  test("a drag cancelled by the system commits nothing", () => {
    const onCommit = vi.fn();
    const onDragEnd = vi.fn();
    render(<List onCommit={onCommit} onDragEnd={onDragEnd} />);
    fireEvent.pointerDown(item("b"), { button: 0, clientX: 10, clientY: 60, pointerType: "mouse" });
    pointer("pointermove", 10, 300);
    pointer("pointercancel", 10, 300);
    expect(onCommit).not.toHaveBeenCalled();
    expect(onDragEnd).toHaveBeenCalledTimes(1);
    expect(document.querySelector("[data-drag-ghost]")).toBeNull();
  });

  test("a second press while one is pending is ignored", () => {
    const onDragStart = vi.fn();
    render(<List onDragStart={onDragStart} />);
    fireEvent.pointerDown(item("a"), { button: 0, clientX: 10, clientY: 10, pointerType: "mouse" });
    fireEvent.pointerDown(item("c"), { button: 0, clientX: 10, clientY: 110, pointerType: "mouse" });
    pointer("pointermove", 10, 40);
    expect(onDragStart).toHaveBeenCalledWith("a");
    expect(onDragStart).toHaveBeenCalledTimes(1);
    pointer("pointerup", 10, 40);
  });

  test.each([
    { name: "right button", button: 2, pointerType: "mouse", arm: false },
    { name: "touch without the arm event", button: 0, pointerType: "touch", arm: false },
  ])("a press with the $name does not track", ({ button, pointerType }) => {
    const onDragStart = vi.fn();
    render(<List onDragStart={onDragStart} />);
    fireEvent.pointerDown(item("a"), { button, clientX: 10, clientY: 10, pointerType });
    pointer("pointermove", 10, 200);
    expect(onDragStart).not.toHaveBeenCalled();
  });

  test("a touch press starts tracking when the long press arms it", () => {
    const onCommit = vi.fn();
    render(<List onCommit={onCommit} />);
    fireEvent.pointerDown(item("c"), { button: 0, clientX: 10, clientY: 110, pointerType: "touch" });
    act(() => {
      document.dispatchEvent(new CustomEvent("zindle:drag-arm"));
    });
    pointer("pointermove", 10, 0);
    pointer("pointerup", 10, 0);
    expect(onCommit).toHaveBeenCalledWith("c", { id: "a", after: false });
  });
});
