import { beforeEach, describe, expect, test, vi } from "vitest";

// The host's ui-prefs.json in memory (null: no file yet), and the todos' own group.
const host = vi.hoisted(() => ({ file: null as string | null }));

vi.mock("./commands", () => ({
  uiPrefsRead: vi.fn(async () => host.file),
  uiPrefsWrite: vi.fn(async (json: string) => {
    host.file = json;
  }),
}));
vi.mock("./todos", () => ({ updateTodo: vi.fn(async () => undefined) }));

import { pullUiPrefs, pushUiPrefs } from "./prefsMirror";
import { addTodoGroup, renameTodoGroup } from "./todoGroups";

const K = { groups: "zindle:todo-groups:v1", order: "zindle:todo-group-order:v1", removed: "zindle:todo-groups-removed:v1" };
const local = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");
const setLocal = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));
const filePrefs = () => JSON.parse(host.file ?? "null")?.prefs;
const fileWith = (prefs: Record<string, string[]>) => {
  host.file = JSON.stringify({ prefs });
};
/** This device's lists, as another device with its own storage would start from them. */
const asDevice = (lists: Record<string, unknown>) => {
  localStorage.clear();
  for (const [key, value] of Object.entries(lists)) setLocal(key, value);
};
const settled = () => pushUiPrefs();

beforeEach(() => {
  localStorage.clear();
  host.file = null;
});

describe("renaming a todo group", () => {
  test.each([
    { name: "the file still names the old group", file: { todoGroups: ["Home", "Work"], todoGroupOrder: ["Work", "Home"], todoGroupsRemoved: [] } },
    { name: "the file marks the new name removed", file: { todoGroups: ["Home", "Work"], todoGroupOrder: ["Work", "Home"], todoGroupsRemoved: ["House"] } },
  ])("leaves the new name alone, here and in the file ($name)", async ({ file }) => {
    setLocal(K.groups, ["Home", "Work"]);
    setLocal(K.order, ["Work", "Home"]);
    fileWith(file);
    expect(await renameTodoGroup("Home", "House", [])).toBe("renamed");
    await settled();
    // The order is what the chips show; the names list is a set.
    expect(local(K.groups).toSorted()).toEqual(["House", "Work"]);
    expect(local(K.order)).toEqual(["Work", "House"]);
    expect(filePrefs().todoGroups.toSorted()).toEqual(["House", "Work"]);
    expect(filePrefs().todoGroupOrder).toEqual(["Work", "House"]);
    expect(filePrefs().todoGroupsRemoved).not.toContain("House");
  });

  test("reaches another device that still has the old name, and does not come back from it", async () => {
    fileWith({ todoGroups: ["Home"], todoGroupOrder: ["Home"] });
    const other = { [K.groups]: ["Home"], [K.order]: ["Home"] };
    asDevice(other);
    await renameTodoGroup("Home", "House", []);
    await settled();
    const here = { [K.groups]: local(K.groups), [K.order]: local(K.order), [K.removed]: local(K.removed) };

    asDevice(other);
    await pullUiPrefs();
    expect(local(K.groups)).toEqual(["House"]);
    await pushUiPrefs();

    asDevice(here);
    await pullUiPrefs();
    expect(local(K.groups)).toEqual(["House"]);
    expect(local(K.order)).toEqual(["House"]);
  });
});

test("a group added again after another device removed it stays, here and in the file", async () => {
  fileWith({ todoGroups: [], todoGroupsRemoved: ["X"] });
  expect(addTodoGroup("X")).toBe(true);
  await settled();
  expect(local(K.groups)).toEqual(["X"]);
  expect(filePrefs().todoGroups).toEqual(["X"]);
  expect(filePrefs().todoGroupsRemoved).toEqual([]);
});
