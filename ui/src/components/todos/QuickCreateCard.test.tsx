import { act, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import { QuickCreateCard } from "./QuickCreateCard";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
  vi.setSystemTime(new Date("2026-03-06T10:00:00.000Z"));
});
afterEach(() => vi.useRealTimers());

test("the chosen reminder time turns red when it passes while the card stays open", async () => {
  const time = "2026-03-06T10:00:02.000Z";
  render(<QuickCreateCard cardRef={null} text="" reminder={{ time, rule: "none" }} onText={() => {}} onSubmit={() => {}} onReminder={() => {}} onEscape={() => {}} />);
  const button = document.querySelector("[data-todo-create-reminder]")!;
  expect(button).toHaveClass("text-bamboo");
  await act(() => vi.advanceTimersByTimeAsync(1900));
  expect(button).toHaveClass("text-bamboo");
  await act(() => vi.advanceTimersByTimeAsync(200));
  expect(button).toHaveClass("text-red-600");
});
