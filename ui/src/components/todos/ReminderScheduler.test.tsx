import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { TodoItem, UpdateTodoRequest } from "../../lib/todoDates";
import { todo } from "../../test/todos";

// The host's todos behind the bridge: the real command wrappers and next-instance rule run on it.
const host = vi.hoisted(() => ({ list: [] as TodoItem[], added: 0 }));
vi.mock("../../bridge", () => ({
  notification: {},
  listen: vi.fn(async () => () => undefined),
  invoke: vi.fn(async (command: string, args: Record<string, unknown>) => {
    const copy = (t: TodoItem) => ({ ...t });
    switch (command) {
      case "todos_list":
        return host.list.map(copy);
      case "todos_add": {
        const { todo: make } = await import("../../test/todos");
        const made = make(`n${++host.added}`, { text: args.text as string, date: args.date as string });
        host.list.push(made);
        return copy(made);
      }
      case "todos_update": {
        const t = host.list.find((x) => x.id === args.id)!;
        Object.assign(t, args.request as UpdateTodoRequest);
        return copy(t);
      }
      default:
        return null;
    }
  }),
}));
vi.mock("../../api/configFollower", () => ({
  followAppConfig: (apply: (c: object) => void) => {
    apply({ reminderPopupEnabled: false, reminderSoundEnabled: false });
    return () => undefined;
  },
}));

import { ReminderScheduler } from "./ReminderScheduler";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
  vi.setSystemTime(new Date("2026-03-02T10:00:00Z"));
  host.list = [todo("w", { text: "周会", date: "2026-03-02", remindRepeat: "weekly", remindAt: "2026-03-02T09:00:00.000Z" })];
  host.added = 0;
});
afterEach(() => vi.useRealTimers());

const pass = async (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const openInstances = () => host.list.filter((t) => t.text === "周会" && !t.done).map((t) => t.date);

test.each([
  [
    "completed in the todo tile meanwhile, which made the next instance",
    async () => {
      Object.assign(host.list[0], { done: true });
      host.list.push(todo("tile", { text: "周会", date: "2026-03-09", remindRepeat: "weekly" }));
    },
    1,
  ],
  [
    "listed twice, having fired again after its reminder was set once more",
    async () => {
      Object.assign(host.list[0], { remindAt: "2026-03-02T09:30:00.000Z" });
      await pass(5000);
    },
    2,
  ],
] as const)("in the in-app dialog, ticking a repeating todo %s adds no second next instance", async (_name, meanwhile, entries) => {
  render(<ReminderScheduler />);
  await pass(1100);
  expect(document.querySelector("[data-reminder-in-app]")).toHaveTextContent("周会");
  await meanwhile();
  const boxes = document.querySelectorAll<HTMLInputElement>("[data-reminder-in-app] input[type=checkbox]");
  expect(boxes).toHaveLength(entries);
  for (const box of boxes) fireEvent.click(box);
  fireEvent.click(document.querySelector("[data-reminder-ack]")!);
  await pass(100);
  expect(openInstances()).toEqual(["2026-03-09"]);
});
