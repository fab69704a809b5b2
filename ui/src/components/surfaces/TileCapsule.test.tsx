import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const host = vi.hoisted(() => ({ calls: [] as unknown[][] }));

vi.mock("../../api/surfaces", () => ({
  ownWindowLabel: vi.fn(async () => "tile-n1"),
  resizeWindowCapsule: vi.fn(async (label: string, width: number) => {
    host.calls.push(["resize_window_capsule", label, width]);
    return false;
  }),
  snapWindowCapsule: vi.fn(async (label: string) => {
    host.calls.push(["snap_window_capsule", label]);
    return false;
  }),
}));

vi.mock("../../bridge/window", () => ({
  currentWindow: {
    outerPosition: vi.fn(async () => ({ x: 100, y: 200 })),
    setPosition: vi.fn(async (p: { x: number; y: number }) => {
      host.calls.push(["set_position", p.x, p.y]);
    }),
  },
}));

import { TileCapsule } from "./TileCapsule";

describe("TileCapsule", () => {
  beforeEach(() => {
    host.calls = [];
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const frame = () => document.querySelector<HTMLElement>("[data-surface-mode='tile']")!;
  const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  test.each([
    { content: 300, width: 280 },
    { content: 50, width: 64 },
  ])("resting on a capsule $content px wide widens the window to $width px and leaving narrows it", async ({ content, width }) => {
    render(<TileCapsule title="会议纪要很长的标题" edge="left" onExpand={() => {}} icon={null} />);
    const el = document.querySelector<HTMLElement>("[data-tile-capsule-content]")!;
    Object.defineProperty(el, "scrollWidth", { configurable: true, value: content });
    await advance(0);
    expect(host.calls).toEqual([["resize_window_capsule", "tile-n1", 64]]);
    expect(screen.getByText("会议")).toBeInTheDocument();
    fireEvent.pointerEnter(frame());
    await advance(499);
    expect(el).toHaveAttribute("data-tile-capsule-hovered", "false");
    await advance(20);
    expect(el).toHaveAttribute("data-tile-capsule-hovered", "true");
    expect(screen.getByText("会议纪要很长的标题")).toBeInTheDocument();
    expect(host.calls.at(-1)).toEqual(["resize_window_capsule", "tile-n1", width]);
    fireEvent.pointerLeave(frame());
    await advance(0);
    expect(host.calls.at(-1)).toEqual(["resize_window_capsule", "tile-n1", 64]);
    await advance(220);
    expect(screen.getByText("会议")).toBeInTheDocument();
  });

  test("a one-character title shows that character narrow and wide", async () => {
    render(<TileCapsule title="记" edge="right" onExpand={() => {}} icon={null} />);
    expect(screen.getByText("记")).toBeInTheDocument();
    fireEvent.pointerEnter(frame());
    await advance(600);
    expect(screen.getByText("记")).toBeInTheDocument();
  });

  test("a press without movement unfolds; a 10 px drag moves the window, snaps it and does not unfold", async () => {
    const onExpand = vi.fn();
    render(<TileCapsule title="会议" edge="right" onExpand={onExpand} icon={null} />);
    const el = frame();
    fireEvent.pointerDown(el, { button: 0, pointerId: 1, screenX: 500, screenY: 300 });
    await advance(0);
    fireEvent.pointerUp(el, { pointerId: 1, screenX: 500, screenY: 300 });
    fireEvent.click(el);
    expect(onExpand).toHaveBeenCalledTimes(1);

    host.calls = [];
    fireEvent.pointerDown(el, { button: 0, pointerId: 2, screenX: 500, screenY: 300 });
    await advance(0);
    fireEvent.pointerMove(el, { pointerId: 2, screenX: 502, screenY: 301 });
    await advance(20);
    expect(host.calls.filter((c) => c[0] === "set_position")).toEqual([]);
    fireEvent.pointerMove(el, { pointerId: 2, screenX: 510, screenY: 300 });
    await advance(20);
    fireEvent.pointerUp(el, { pointerId: 2, screenX: 510, screenY: 300 });
    fireEvent.click(el);
    await advance(0);
    expect(host.calls).toContainEqual(["set_position", 110, 200]);
    expect(host.calls.at(-1)).toEqual(["snap_window_capsule", "tile-n1"]);
    expect(onExpand).toHaveBeenCalledTimes(1);
  });
});
