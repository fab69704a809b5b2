import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import { showToast } from "../lib/toast";
import { Toaster } from "./Toaster";

beforeAll(async () => {
  await initI18n("zh-CN");
});

afterEach(() => vi.useRealTimers());

describe("Toaster", () => {
  test("six toasts in a row leave the last five", () => {
    render(<Toaster />);
    act(() => {
      for (let i = 1; i <= 6; i++) showToast(`message ${i}`);
    });
    expect(screen.getAllByRole("alert").map((el) => el.textContent)).toEqual(
      [2, 3, 4, 5, 6].map((i) => `message ${i}`),
    );
  });

  test("nothing is rendered without toasts", () => {
    const { container } = render(<Toaster />);
    expect(container.innerHTML).toBe("");
  });

  test.each([
    { name: "default duration", duration: undefined, stays: 4999, gone: 5200 },
    { name: "own duration", duration: 1000, stays: 999, gone: 1200 },
  ])("a toast closes after its $name and the leave animation", ({ duration, stays, gone }) => {
    vi.useFakeTimers();
    render(<Toaster />);
    act(() => showToast("bye", "info", { duration }));
    act(() => vi.advanceTimersByTime(stays));
    expect(screen.getByRole("alert")).not.toHaveAttribute("data-leaving");
    act(() => vi.advanceTimersByTime(gone - stays - 200 + 1));
    expect(screen.getByRole("alert")).toHaveAttribute("data-leaving", "true");
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("the close button removes a toast; type and centring show", async () => {
    render(<Toaster />);
    act(() => showToast("warn me", "warning", { center: true, duration: 60_000 }));
    const toast = screen.getByRole("alert");
    expect(toast).toHaveAttribute("data-toast-type", "warning");
    expect(toast.parentElement?.className).toContain("justify-center");
    await userEvent.click(screen.getByRole("button", { name: "关闭" }));
    expect(await screen.findByRole("alert")).toHaveAttribute("data-leaving", "true");
    await vi.waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  test("a toast without a type is an error at the top right", () => {
    render(<Toaster />);
    act(() => showToast("oops"));
    const toast = screen.getByRole("alert");
    expect(toast).toHaveAttribute("data-toast-type", "error");
    expect(toast.parentElement?.className).toContain("top-12");
  });
});
