import { act, fireEvent, render } from "@testing-library/react";
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { TodoItem } from "../../lib/todoDates";
import { todo } from "../../test/todos";

const host = vi.hoisted(() => ({ list: [] as TodoItem[], deleted: [] as string[], updates: [] as Array<[string, unknown]> }));

vi.mock("../../api/todos", () => ({
  listTodos: vi.fn(async () => host.list),
  updateTodo: vi.fn(async (id: string, request: unknown) => {
    host.updates.push([id, request]);
    return host.list.find((t) => t.id === id);
  }),
  addTodo: vi.fn(async (text: string, parentId: string | null) => todo(`new-${text}`, { text, parentId })),
  deleteTodo: vi.fn(async (id: string) => void host.deleted.push(id)),
}));

import { CalendarTodoEditor } from "./CalendarTodoEditor";

beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  host.deleted = [];
  host.updates = [];
});

/** Waits out the guard against the double click that opened the form, then saves. */
async function save(container: HTMLElement) {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 750));
  });
  await act(async () => {
    fireEvent.click(container.querySelector("[data-editor-save]")!);
  });
}

describe("saving an edited todo's subtasks", () => {
  const parent = todo("p", { text: "搬家", date: "2026-03-03" });
  const kept = todo("s1", { text: "打包", parentId: "p" });
  const removed = todo("s2", { text: "退租", parentId: "p" });
  // Added under the todo in the main window while the editor was open.
  const elsewhere = todo("s3", { text: "订车", parentId: "p" });

  test("deletes the rows the user removed and leaves a subtask added meanwhile in another window", async () => {
    host.list = [parent, kept, removed, elsewhere];
    const done = vi.fn();
    const view = render(<CalendarTodoEditor date="2026-03-03" todo={parent} subtasks={[kept, removed]} spanEnd={null} onDone={done} onCancel={() => {}} />);
    const rows = view.container.querySelectorAll("[data-editor-subtask]");
    expect(rows).toHaveLength(2);
    // The remove button beside the second row.
    fireEvent.click(rows[1].parentElement!.querySelector("button")!);
    await save(view.container);
    expect(done).toHaveBeenCalled();
    expect(host.deleted).toEqual(["s2"]);
  });

  test("sends only what the form changed, so an edit made meanwhile in another window stays", async () => {
    // The form opened on these; the main window then renamed the todo and its first subtask.
    host.list = [{ ...parent, text: "搬新家" }, { ...kept, text: "打包行李" }];
    const view = render(<CalendarTodoEditor date="2026-03-03" todo={parent} subtasks={[kept]} spanEnd={null} onDone={() => {}} onCancel={() => {}} />);
    fireEvent.click(view.container.querySelector('[data-editor-color="#ef4444"]')!);
    await save(view.container);
    expect(host.updates).toEqual([["p", { color: "#ef4444" }]]);
  });
});

describe("the reminder of an edited todo", () => {
  const zoneBefore = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = "Europe/Berlin";
  });
  afterAll(() => {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  });

  /** Picks a day in the start date's picker (its month is the one shown). */
  async function pickStart(container: HTMLElement, key: string) {
    fireEvent.click(container.querySelector("[data-editor-start]")!);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 300));
    });
    fireEvent.click(document.querySelector(`[data-date-picker-day="${key}"]`)!);
  }

  // Berlin changes to summer time on 28 March 2027: 09:00 is 08:00Z before, 07:00Z after.
  test.each([
    ["moved to another day: the reminder goes with it, at the same time of day", "2027-03-31", { date: "2027-03-31", remindAt: "2027-03-31T07:00:00.000Z" }],
    ["left on its day: the reminder stays untouched", null, { text: "交房租和水费" }],
  ])("%s", async (_name, moveTo, sent) => {
    const rent = todo("r", { text: "交房租", date: "2027-03-24", remindAt: "2027-03-24T08:00:00.000Z", remindFiredAt: "2027-03-24T08:00:00.000Z" });
    host.list = [rent];
    const view = render(<CalendarTodoEditor date="2027-03-24" todo={rent} subtasks={[]} spanEnd={null} onDone={() => {}} onCancel={() => {}} />);
    if (moveTo) await pickStart(view.container, moveTo);
    else fireEvent.change(view.container.querySelector("[data-editor-text]")!, { target: { value: "交房租和水费" } });
    await save(view.container);
    expect(host.updates).toEqual([["r", sent]]);
  });

  test("a reminder set on another day than the todo is put on the todo's day when its time is changed", async () => {
    const report = todo("w", { text: "交周报", date: "2027-03-03", remindAt: "2027-03-05T08:00:00.000Z" });
    host.list = [report];
    const view = render(<CalendarTodoEditor date="2027-03-03" todo={report} subtasks={[]} spanEnd={null} onDone={() => {}} onCancel={() => {}} />);
    fireEvent.change(view.container.querySelector('[data-editor-time="m"]')!, { target: { value: "30" } });
    await save(view.container);
    expect(host.updates).toEqual([["w", { remindAt: "2027-03-03T08:30:00.000Z" }]]);
  });
});
