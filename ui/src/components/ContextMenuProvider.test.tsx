import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";

const host = vi.hoisted(() => ({
  clipboard: "",
  config: { tileCtrlClose: true } as Record<string, unknown>,
  configListener: null as null | ((payload: unknown) => void),
}));

vi.mock("../api/commands", () => ({
  configGet: vi.fn(async () => host.config),
  clipboardReadText: vi.fn(async () => host.clipboard),
  clipboardWriteText: vi.fn(async (text: string) => {
    host.clipboard = text;
  }),
}));

vi.mock("../bridge", () => ({
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    if (event === "config-changed") host.configListener = handler;
    return () => {};
  }),
}));

import { MENU_FADE_MS } from "../hooks/useFadingMenu";
import { ContextMenuProvider } from "./ContextMenuProvider";

beforeAll(async () => {
  await initI18n("zh-CN");
});

beforeEach(() => {
  host.clipboard = "";
  host.config = { tileCtrlClose: true };
  host.configListener = null;
});

function ControlledField() {
  const [value, setValue] = useState("hello world");
  return (
    <>
      <input aria-label="field" value={value} onChange={(e) => setValue(e.target.value)} />
      <output data-testid="state">{value}</output>
    </>
  );
}

function Page() {
  return (
    <ContextMenuProvider>
      <button type="button">plain button</button>
      <ul aria-label="list">
        <li>row</li>
      </ul>
      <ControlledField />
      <div data-context-menu="tile" data-testid="tile">
        <textarea aria-label="tile field" defaultValue="x" />
      </div>
    </ContextMenuProvider>
  );
}

const rightClick = (el: Element, init: MouseEventInit = {}) => {
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 30, clientY: 40, ...init });
  act(() => {
    el.dispatchEvent(event);
  });
  return event;
};

describe("ContextMenuProvider", () => {
  test.each([
    { name: "a button", pick: () => screen.getByRole("button", { name: "plain button" }) },
    { name: "a list", pick: () => screen.getByRole("list", { name: "list" }) },
    { name: "empty space", pick: () => document.body },
  ])("right click on $name shows nothing and no native menu", ({ pick }) => {
    render(<Page />);
    const event = rightClick(pick());
    expect(event.defaultPrevented).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("in a field without a selection cut and copy are disabled", () => {
    render(<Page />);
    const field = screen.getByLabelText("field") as HTMLInputElement;
    field.setSelectionRange(3, 3);
    rightClick(field);
    const state = (name: string) => (screen.getByRole("menuitem", { name: new RegExp(name) }) as HTMLButtonElement).disabled;
    expect([state("剪切"), state("复制"), state("粘贴"), state("全选")]).toEqual([true, true, false, false]);
  });

  // A double click pastes once too: the closing menu chooses nothing more.
  test.each(["click", "dblClick"] as const)("paste by %s into a controlled field pastes once and updates the view's state", async (how) => {
    host.clipboard = "big ";
    render(<Page />);
    const field = screen.getByLabelText("field") as HTMLInputElement;
    field.focus();
    field.setSelectionRange(6, 6);
    rightClick(field);
    await userEvent[how](screen.getByRole("menuitem", { name: /粘贴/ }));
    await vi.waitFor(() => expect(screen.getByTestId("state")).toHaveTextContent("hello big world"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(field.value).toBe("hello big world");
    expect(field.selectionStart).toBe(10);
  });

  test("cut removes the selection into the clipboard", async () => {
    render(<Page />);
    const field = screen.getByLabelText("field") as HTMLInputElement;
    field.focus();
    field.setSelectionRange(0, 6);
    rightClick(field);
    await userEvent.click(screen.getByRole("menuitem", { name: /剪切/ }));
    await vi.waitFor(() => expect(screen.getByTestId("state")).toHaveTextContent(/^world$/));
    expect(host.clipboard).toBe("hello ");
  });

  // A date, a slider or a check box holds no text to edit at a caret: a paste there
  // must not put the clipboard in front of its value (the engine would then clear the
  // date or move the slider to its middle).
  test.each([
    { type: "datetime-local", value: "2026-12-28T09:00" },
    { type: "range", value: "30" },
    { type: "checkbox", value: "on" },
  ])("paste on a $type input leaves its value alone", async ({ type, value }) => {
    host.clipboard = "hello";
    const onInput = vi.fn();
    render(
      <ContextMenuProvider>
        <input aria-label="other" type={type} defaultValue={value} onInput={onInput} />
      </ContextMenuProvider>,
    );
    const field = screen.getByLabelText("other") as HTMLInputElement;
    rightClick(field);
    await userEvent.click(screen.getByRole("menuitem", { name: /粘贴/ }));
    await act(async () => {});
    expect(field.value).toBe(value);
    expect(onInput).not.toHaveBeenCalled();
  });

  test("Escape closes the menu after its leave animation", async () => {
    render(<Page />);
    rightClick(screen.getByLabelText("field"));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    vi.useFakeTimers();
    try {
      fireEvent.keyDown(document, { key: "Escape" });
      expect(screen.getByRole("menu")).toHaveAttribute("data-closing", "true");
      act(() => vi.advanceTimersByTime(MENU_FADE_MS));
      expect(screen.queryByRole("menu")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  test.each([
    { name: "Ctrl with the setting on closes", setting: true, ctrl: true, closes: true },
    { name: "Ctrl with the setting off does nothing", setting: false, ctrl: true, closes: false },
    { name: "no Ctrl does nothing", setting: true, ctrl: false, closes: false },
  ])("right click on a tile: $name", async ({ setting, ctrl, closes }) => {
    host.config = { tileCtrlClose: setting };
    const onAction = vi.fn();
    window.addEventListener("zindle-vellix:surface-action", onAction);
    render(<Page />);
    await act(async () => {});
    rightClick(screen.getByLabelText("tile field"), { ctrlKey: ctrl });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onAction).toHaveBeenCalledTimes(closes ? 1 : 0);
    if (closes) expect((onAction.mock.calls[0][0] as CustomEvent).detail).toEqual({ action: "close" });
    window.removeEventListener("zindle-vellix:surface-action", onAction);
  });

  test("a config-changed payload switches the tile setting", async () => {
    const onAction = vi.fn();
    window.addEventListener("zindle-vellix:surface-action", onAction);
    render(<Page />);
    await act(async () => {});
    act(() => host.configListener?.({ tileCtrlClose: false }));
    rightClick(screen.getByTestId("tile"), { ctrlKey: true });
    expect(onAction).not.toHaveBeenCalled();
    window.removeEventListener("zindle-vellix:surface-action", onAction);
  });
});
