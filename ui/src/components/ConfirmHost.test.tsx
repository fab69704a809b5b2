import { act, fireEvent, render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { askConfirm } from "../lib/confirm";
import { ConfirmHost } from "./ConfirmHost";

test("without a dialog on the page the answer is no", async () => {
  await expect(askConfirm("继续？")).resolves.toBe(false);
});

test.each([
  ["确定", true],
  ["取消", false],
])("the question shows in the page; %s answers %s, and the next question follows", async (button, want) => {
  render(<ConfirmHost />);
  let first!: Promise<boolean>;
  let second!: Promise<boolean>;
  act(() => {
    first = askConfirm("第一问");
    second = askConfirm("第二问");
  });
  expect(screen.getByText("第一问")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: button }));
  await expect(first).resolves.toBe(want);
  expect(screen.getByText("第二问")).toBeTruthy();
  fireEvent.keyDown(window, { key: "Escape" });
  await expect(second).resolves.toBe(false);
  expect(screen.queryByText("第二问")).toBeNull();
});
