import { act, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import type { ReminderAlert } from "../lib/reminders";

// The host side of the pop-up: its first read is answered when the test says, and
// the test hands it the merged lists that the host would send.
const host = vi.hoisted(() => ({
  answerRead: (_list: ReminderAlert[]) => {},
  send: (_list: ReminderAlert[] | null) => {},
}));
vi.mock("../bridge", () => ({
  invoke: vi.fn(
    (command: string) =>
      new Promise((resolve) => {
        if (command === "reminder_popup_alerts") host.answerRead = resolve;
        else resolve(null);
      }),
  ),
  listen: vi.fn(async (_event: string, handler: (payload: ReminderAlert[] | null) => void) => {
    host.send = handler;
    return () => undefined;
  }),
}));

import { ReminderPopup } from "./ReminderPopup";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  render(<ReminderPopup />);
});

const a = { id: "a", text: "交房租" };
const b = { id: "b", text: "给猫喂药" };
const shown = () => screen.queryAllByText(/./, { selector: "[data-reminder-alert]" }).map((li) => li.textContent);

test("the first read shows the alerts collected before the window opened", async () => {
  await act(async () => host.answerRead([a, b]));
  expect(shown()).toEqual(["交房租", "给猫喂药"]);
  await act(async () => host.send(null));
  expect(shown()).toEqual([]);
});

test("a first read that arrives after a newer alert's event does not take that alert away", async () => {
  // The host answered the read with [a], then merged b and sent [a, b]; the answer came in last.
  await act(async () => host.send([a, b]));
  await act(async () => host.answerRead([a]));
  expect(shown()).toEqual(["交房租", "给猫喂药"]);
});
