import { act, fireEvent, render } from "@testing-library/react";
import { beforeAll, beforeEach, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import type { TodoItem, UpdateTodoRequest } from "../lib/todoDates";
import { todo } from "../test/todos";

// The host's todos behind the bridge, and the picker's target events as the host sends them.
const host = vi.hoisted(() => ({
  list: [] as TodoItem[],
  updates: [] as [string, UpdateTodoRequest][],
  retarget: (_id: string) => {},
}));
vi.mock("../bridge", () => ({
  notification: { isPermissionGranted: async () => true },
  currentWindow: { close: async () => undefined },
  listen: vi.fn(async (_event: string, handler: (id: string) => void) => {
    host.retarget = handler;
    return () => undefined;
  }),
  invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
    if (command === "todos_list") return host.list.map((t) => ({ ...t }));
    if (command === "todos_update") host.updates.push([args.id as string, args.request as UpdateTodoRequest]);
    return null;
  }),
}));

import { ReminderPicker } from "./ReminderPicker";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.list = [todo("rent", { text: "交房租", remindAt: new Date(2027, 0, 5, 9, 0).toISOString() })];
  host.updates = [];
});

const hour = () => document.querySelector<HTMLInputElement>('[data-reminder-field="时"]')?.value;
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

test("opened again for the todo it shows, the picker shows what is stored now and confirms that", async () => {
  render(<ReminderPicker todoId="rent" />);
  await settle();
  expect(hour()).toBe("09");
  // Moved to 10:00 in the main window while the picker stayed open; the tile asks for it again.
  host.list[0].remindAt = new Date(2027, 0, 5, 10, 0).toISOString();
  await act(async () => host.retarget("rent"));
  await settle();
  expect(hour()).toBe("10");
  fireEvent.click(document.querySelector("[data-reminder-repeat]")!);
  fireEvent.click(document.querySelector('[role="menuitemradio"][aria-checked="false"]')!);
  fireEvent.click(document.querySelector("[data-reminder-confirm]")!);
  await settle();
  expect(host.updates.map(([id, r]) => [id, r.remindAt])).toEqual([["rent", new Date(2027, 0, 5, 10, 0).toISOString()]]);
});

test("opened again for its todo after that todo was deleted, the picker offers only 关闭", async () => {
  render(<ReminderPicker todoId="rent" />);
  await settle();
  expect(hour()).toBe("09");
  host.list = [];
  await act(async () => host.retarget("rent"));
  await settle();
  expect(document.querySelector("[data-reminder-dialog]")).toBeNull();
  expect(document.querySelector("[data-reminder-picker-gone]")?.textContent).toContain("这条待办已经不在了");
});
