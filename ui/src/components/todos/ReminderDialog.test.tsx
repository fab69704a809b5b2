import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, expect, test } from "vitest";
import { initI18n } from "../../i18n";
import { ReminderDialog } from "./ReminderDialog";

beforeAll(async () => {
  await initI18n("zh-CN");
});

test("the repeat menu is a menu of choices that takes the focus, and Escape closes only the menu", async () => {
  render(<ReminderDialog todoText="交房租" initial={null} initialRepeat="weekly" onCancel={() => {}} onConfirm={() => {}} />);
  const button = document.querySelector<HTMLElement>("[data-reminder-repeat]")!;
  button.focus();
  fireEvent.click(button);
  expect(button).toHaveAttribute("aria-expanded", "true");
  const menu = screen.getByRole("menu", { name: "重复提醒" });
  const choices = within(menu).getAllByRole("menuitemradio");
  expect(choices.map((c) => c.getAttribute("aria-checked"))).toEqual(["false", "false", "false", "true", "false", "false"]);
  expect(within(menu).getByRole("menuitemradio", { name: "每周" })).toHaveAttribute("aria-checked", "true");
  expect(document.activeElement).toBe(choices[0]);
  fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
  expect(document.activeElement).toBe(choices[1]);
  fireEvent.keyDown(document.activeElement!, { key: "Escape" });
  expect(screen.queryByRole("menu")).toBeNull();
  expect(document.querySelector("[data-reminder-dialog]")).not.toBeNull();
  expect(document.activeElement).toBe(button);
});

test("confirming a reminder of the hour that autumn's clock change repeats, unchanged, keeps its instant", () => {
  const zoneBefore = process.env.TZ;
  process.env.TZ = "Europe/Berlin";
  try {
    const confirmed: string[] = [];
    // 02:30 of the second, winter-time pass through that hour.
    render(<ReminderDialog todoText="倒班" initial="2027-10-31T01:30:00Z" initialRepeat="none" onCancel={() => {}} onConfirm={(time) => confirmed.push(time)} />);
    fireEvent.click(document.querySelector("[data-reminder-confirm]")!);
    expect(confirmed.map((t) => Date.parse(t))).toEqual([Date.parse("2027-10-31T01:30:00Z")]);
  } finally {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  }
});

test("a reminder in the year 100 moved back a year is in the year 99, shown with four digits", () => {
  const confirmed: string[] = [];
  const initial = new Date(0);
  initial.setFullYear(100, 0, 15);
  initial.setHours(9, 0, 0, 0);
  render(<ReminderDialog todoText="古历" initial={initial.toISOString()} initialRepeat="none" onCancel={() => {}} onConfirm={(time) => confirmed.push(time)} />);
  const date = document.querySelector("[data-reminder-date]")!;
  expect(date).toHaveTextContent("0100/01/15");
  fireEvent.click(date);
  fireEvent.click(screen.getByTitle("上一年"));
  expect(date).toHaveTextContent("0099/01/15");
  fireEvent.click(document.querySelector("[data-reminder-confirm]")!);
  const at = new Date(confirmed[0]);
  expect([at.getFullYear(), at.getMonth(), at.getDate(), at.getHours()]).toEqual([99, 0, 15, 9]);
});

test.each([
  ["every:5400", "每90分钟"],
  ["every:7200", "每2小时"],
  ["every:45", "每45秒"],
  ["days:3", "每3天"],
])("the repeat button names the rule %s with its count", (rule, label) => {
  render(<ReminderDialog todoText="喝水" initial="2026-03-06T10:00:00.000Z" initialRepeat={rule} onCancel={() => {}} onConfirm={() => {}} />);
  expect(document.querySelector("[data-reminder-repeat]")).toHaveTextContent(label);
});

test("a custom day count chosen in the repeat menu shows on the repeat button", () => {
  render(<ReminderDialog todoText="浇花" initial="2026-03-06T10:00:00.000Z" initialRepeat="none" onCancel={() => {}} onConfirm={() => {}} />);
  fireEvent.click(document.querySelector("[data-reminder-repeat]")!);
  fireEvent.change(document.querySelector("[data-repeat-custom]")!, { target: { value: "12" } });
  fireEvent.click(document.querySelector("[data-repeat-custom-confirm]")!);
  expect(document.querySelector("[data-reminder-repeat]")).toHaveTextContent("每12天");
});
