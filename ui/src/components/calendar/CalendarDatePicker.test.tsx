import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import { CalendarDatePicker } from "./CalendarDatePicker";

beforeAll(async () => {
  await initI18n("zh-CN");
});

afterEach(() => {
  vi.restoreAllMocks();
});

test("a date in the year 50 shows that year's month and gives its keys", () => {
  const now = vi.spyOn(performance, "now").mockReturnValue(1_000);
  const chosen: string[] = [];
  render(<CalendarDatePicker value="0050-06-10" dataAttr="data-test-date" ariaLabel="日期" onChange={(key) => chosen.push(key)} />);
  fireEvent.click(screen.getByRole("button", { name: "日期" }));
  now.mockReturnValue(2_000);
  // 1 June 50 was a Wednesday (1 June 1950 a Thursday): three blanks before it.
  const first = document.querySelector('[data-date-picker-day="0050-06-01"]')!;
  expect([...first.parentElement!.children].indexOf(first)).toBe(3);
  expect(document.querySelector('[data-date-picker-day="0050-06-10"]')).toHaveClass("bg-bamboo");
  fireEvent.click(document.querySelector('[data-date-picker-day="0050-06-11"]')!);
  expect(chosen).toEqual(["0050-06-11"]);
});
