import { act, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { preloadable } from "./preloadable";

function Part({ name }: { name: string }) {
  return <p data-part="">{name}</p>;
}

/** A part whose chunk arrives when the test says so. */
function gatedPart() {
  let arrive: () => void = () => {};
  let fail: (error: Error) => void = () => {};
  const importPart = vi.fn(
    () =>
      new Promise<typeof Part>((resolve, reject) => {
        arrive = () => resolve(Part);
        fail = reject;
      }),
  );
  const part = preloadable(importPart, <i data-fallback="" />);
  return { part, importPart, arrive: () => act(async () => arrive()), fail: (e: Error) => act(async () => fail(e)) };
}

describe("preloadable", () => {
  test("a part loaded before it renders shows at once, without the fallback", async () => {
    const { part, importPart, arrive } = gatedPart();
    const loading = part.load();
    await arrive();
    await loading;
    render(<part.Component name="ready" />);
    expect(screen.getByText("ready")).toBeInTheDocument();
    expect(document.querySelector("[data-fallback]")).toBeNull();
    expect(importPart).toHaveBeenCalledTimes(1);
  });

  test("a part not loaded yet shows the fallback, then the part from the one load", async () => {
    const { part, importPart, arrive } = gatedPart();
    const first = part.load();
    render(<part.Component name="late" />);
    expect(document.querySelector("[data-fallback]")).not.toBeNull();
    expect(screen.queryByText("late")).toBeNull();
    await arrive();
    expect(await screen.findByText("late")).toBeInTheDocument();
    expect(document.querySelector("[data-fallback]")).toBeNull();
    await first;
    expect(importPart).toHaveBeenCalledTimes(1);
  });

  test("a part that arrives while shown keeps its state: it is not mounted again", async () => {
    const { part, arrive } = gatedPart();
    const { rerender } = render(<part.Component name="kept" />);
    await arrive();
    await screen.findByText("kept");
    const shown = screen.getByText("kept");
    rerender(<part.Component name="kept" />);
    expect(screen.getByText("kept")).toBe(shown);
  });

  test("a failed load is asked again by the next load", async () => {
    const { part, importPart, fail, arrive } = gatedPart();
    const first = part.load();
    first.catch(() => undefined);
    await fail(new Error("offline"));
    await expect(first).rejects.toThrow("offline");
    const second = part.load();
    await arrive();
    await expect(second).resolves.toBe(Part);
    expect(importPart).toHaveBeenCalledTimes(2);
  });
});
