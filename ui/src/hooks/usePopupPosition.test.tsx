import { act, render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import type { Point } from "../lib/popup";
import { usePopupPosition } from "./usePopupPosition";

function Popup({ anchor, size }: { anchor: Point | null; size: { width: number; height: number } }) {
  const { ref, position } = usePopupPosition(anchor);
  return (
    <>
      <output data-testid="pos">{position ? `${position.x},${position.y}` : "none"}</output>
      {anchor && (
        <div
          ref={(el) => {
            if (el) el.getBoundingClientRect = () => ({ ...size, left: 0, top: 0, right: size.width, bottom: size.height, x: 0, y: 0, toJSON() {} }) as DOMRect;
            ref(el);
          }}
        />
      )}
    </>
  );
}

const setWindow = (width: number, height: number) => {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: height });
};

describe("usePopupPosition", () => {
  test("nothing without an anchor", () => {
    render(<Popup anchor={null} size={{ width: 100, height: 100 }} />);
    expect(screen.getByTestId("pos")).toHaveTextContent("none");
  });

  test("a popup near the corner is fitted, and fitted again when the window shrinks", () => {
    setWindow(800, 600);
    render(<Popup anchor={{ x: 750, y: 100 }} size={{ width: 152, height: 120 }} />);
    expect(screen.getByTestId("pos")).toHaveTextContent("598,100");
    setWindow(800, 200);
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(screen.getByTestId("pos")).toHaveTextContent("598,4");
  });
});
