import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const host = vi.hoisted(() => ({ calls: [] as unknown[][], pointer: null as { x: number; y: number } | null }));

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
    cursorPosition: vi.fn(async () => {
      if (!host.pointer) throw new Error("no pointer");
      return { ...host.pointer };
    }),
    setPosition: vi.fn(async (p: { x: number; y: number }) => {
      host.calls.push(["set_position", p.x, p.y]);
    }),
  },
}));

import { TileCapsule } from "./TileCapsule";

describe("TileCapsule", () => {
  beforeEach(() => {
    host.calls = [];
    host.pointer = null;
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

  // The host's pointer as the screen shows it, and the screen position the events carry.
  const press = (el: HTMLElement, pointerId: number, x: number, y: number) => {
    if (host.pointer) host.pointer = { x, y };
    fireEvent.pointerDown(el, { button: 0, pointerId, screenX: x, screenY: y });
  };
  const moveTo = (el: HTMLElement, pointerId: number, pointer: [number, number], reported = pointer) => {
    if (host.pointer) host.pointer = { x: pointer[0], y: pointer[1] };
    fireEvent.pointerMove(el, { pointerId, screenX: reported[0], screenY: reported[1] });
  };
  const positions = () => host.calls.filter((c) => c[0] === "set_position");

  test.each([
    { host: "a host that tells the pointer", pointer: { x: 0, y: 0 } },
    { host: "a host that cannot tell it", pointer: null },
  ])("with $host, a press without movement unfolds; a 10 px drag moves the window, snaps it and does not unfold", async ({ pointer }) => {
    host.pointer = pointer;
    const onExpand = vi.fn();
    render(<TileCapsule title="会议" edge="right" onExpand={onExpand} icon={null} />);
    const el = frame();
    press(el, 1, 500, 300);
    await advance(0);
    fireEvent.pointerUp(el, { pointerId: 1, screenX: 500, screenY: 300 });
    fireEvent.click(el);
    expect(onExpand).toHaveBeenCalledTimes(1);

    host.calls = [];
    press(el, 2, 500, 300);
    await advance(0);
    moveTo(el, 2, [502, 301]);
    await advance(20);
    expect(positions()).toEqual([]);
    moveTo(el, 2, [510, 300]);
    await advance(20);
    fireEvent.pointerUp(el, { pointerId: 2, screenX: 510, screenY: 300 });
    fireEvent.click(el);
    await advance(0);
    expect(positions()).toEqual([["set_position", 110, 200]]);
    expect(host.calls.at(-1)).toEqual(["snap_window_capsule", "tile-n1"]);
    expect(onExpand).toHaveBeenCalledTimes(1);
  });

  test("a capsule dragged while widened is docked by the snap alone, with no narrowing sent at the release", async () => {
    host.pointer = { x: 0, y: 0 };
    render(<TileCapsule title="会议纪要" edge="right" onExpand={() => {}} icon={null} />);
    const el = frame();
    fireEvent.pointerEnter(el);
    await advance(600);
    expect(el.querySelector("[data-tile-capsule-content]")).toHaveAttribute("data-tile-capsule-hovered", "true");
    press(el, 1, 500, 300);
    await advance(0);
    moveTo(el, 1, [200, 100]);
    await advance(20);
    host.calls = [];
    fireEvent.pointerUp(el, { pointerId: 1, screenX: 200, screenY: 100 });
    await advance(300);
    // A narrowing would put the capsule back at its old place at the edge before the snap.
    expect(host.calls.filter((c) => c[0] !== "set_position")).toEqual([["snap_window_capsule", "tile-n1"]]);
    expect(el.querySelector("[data-tile-capsule-content]")).toHaveAttribute("data-tile-capsule-hovered", "false");
  });

  test("a dragged capsule follows the host's pointer, not the screen position of events that lag behind the moving window", async () => {
    host.pointer = { x: 0, y: 0 };
    render(<TileCapsule title="会议" edge="right" onExpand={() => {}} icon={null} />);
    const el = frame();
    press(el, 1, 500, 300);
    await advance(0);
    moveTo(el, 1, [600, 340]);
    await advance(20);
    // WebKitGTK: once the window moved under the still pointer, an event reports the
    // press position again (its window origin is still the one from before the move).
    moveTo(el, 1, [600, 340], [500, 300]);
    await advance(20);
    moveTo(el, 1, [650, 340], [750, 380]);
    await advance(20);
    fireEvent.pointerUp(el, { pointerId: 1, screenX: 750, screenY: 380 });
    await advance(0);
    expect(positions()).toEqual([
      ["set_position", 200, 240],
      ["set_position", 200, 240],
      ["set_position", 250, 240],
    ]);
    expect(host.calls.at(-1)).toEqual(["snap_window_capsule", "tile-n1"]);
  });
});
