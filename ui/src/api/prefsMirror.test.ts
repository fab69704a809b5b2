import { beforeEach, describe, expect, test, vi } from "vitest";

// The host's ui-prefs.json, held in memory: null means the file is missing.
const host = vi.hoisted(() => ({
  file: null as string | null,
  writes: [] as string[],
  failWrite: null as unknown,
  failRead: false,
}));

vi.mock("./commands", () => ({
  uiPrefsRead: vi.fn(async () => {
    if (host.failRead) throw { code: "io", message: "read failed" };
    return host.file;
  }),
  uiPrefsWrite: vi.fn(async (json: string) => {
    if (host.failWrite !== null) throw host.failWrite;
    JSON.parse(json);
    host.file = json;
    host.writes.push(json);
  }),
  categoriesListRaw: vi.fn(async () => ["Host1", "Host2"]),
}));

import { listCategories, markCategoryRemoved, markTodoGroupRemoved, renameInCategoryOrder, unmarkCategoryRemoved, unmarkTodoGroupRemoved } from "./categories";
import { pullUiPrefs, pushUiPrefs, reconcileUiPrefs } from "./prefsMirror";

const K = {
  order: "zindle:category-order:v1",
  removed: "zindle:category-removed:v1",
  groups: "zindle:todo-groups:v1",
  groupOrder: "zindle:todo-group-order:v1",
  groupsRemoved: "zindle:todo-groups-removed:v1",
  diag: "zindle:ui-prefs-push-diag:v1",
};

const local = (key: string) => JSON.parse(localStorage.getItem(key) ?? "null");
const setLocal = (key: string, value: unknown) => localStorage.setItem(key, JSON.stringify(value));
const filePrefs = () => JSON.parse(host.file ?? "null")?.prefs;
const fileWith = (prefs: Record<string, string[]>) => {
  host.file = JSON.stringify({ prefs });
};

beforeEach(() => {
  host.file = null;
  host.writes = [];
  host.failWrite = null;
  host.failRead = false;
});

describe("pull", () => {
  test("a missing file leaves every list as it is", async () => {
    setLocal(K.order, ["A"]);
    setLocal(K.groups, ["g"]);
    await pullUiPrefs();
    expect(local(K.order)).toEqual(["A"]);
    expect(local(K.groups)).toEqual(["g"]);
  });

  test.each([
    { name: "prefs is a number", text: '{"prefs":5}' },
    { name: "not JSON", text: "{{" },
  ])("a file whose $name is ignored", async ({ text }) => {
    setLocal(K.order, ["A"]);
    host.file = text;
    await pullUiPrefs();
    expect(local(K.order)).toEqual(["A"]);
  });

  test("orders are merged and a category removed in the file leaves the local order", async () => {
    setLocal(K.order, ["A", "B"]);
    fileWith({ categoryOrder: ["B", "C"], categoryRemoved: ["A"] });
    await pullUiPrefs();
    expect(local(K.order)).toEqual(["B", "C"]);
    expect(local(K.removed)).toEqual(["A"]);
  });

  test("a failing read ends the pull silently", async () => {
    host.failRead = true;
    setLocal(K.order, ["A"]);
    await expect(pullUiPrefs()).resolves.toBeUndefined();
    expect(local(K.order)).toEqual(["A"]);
  });
});

describe("push", () => {
  test("the first change pushes a file with all five members", async () => {
    await markCategoryRemoved("Old");
    expect(Object.keys(filePrefs())).toEqual(["categoryOrder", "todoGroups", "todoGroupOrder", "todoGroupsRemoved", "categoryRemoved"]);
    expect(filePrefs().categoryRemoved).toEqual(["Old"]);
    expect(local(K.diag)).toMatchObject({ ok: true });
  });

  test("a push merges what another device wrote instead of overwriting it", async () => {
    setLocal(K.groups, ["mine"]);
    fileWith({ todoGroups: ["theirs"] });
    await pushUiPrefs();
    expect(filePrefs().todoGroups).toEqual(["mine", "theirs"]);
  });

  test("a failing write records the error cut at 300 characters", async () => {
    host.failWrite = { code: "io", message: "x".repeat(400) };
    await pushUiPrefs();
    const diag = local(K.diag);
    expect(diag.ok).toBe(false);
    expect(diag.error).toHaveLength(300);
    expect(diag.error.startsWith("io: xxx")).toBe(true);
    expect(typeof diag.at).toBe("string");
  });
});

describe("reconcile", () => {
  test("unchanged lists cause no write", async () => {
    setLocal(K.order, ["A"]);
    fileWith({ categoryOrder: ["A"] });
    expect(await reconcileUiPrefs()).toBe(false);
    expect(host.writes).toEqual([]);
  });

  test("a pull that changed a list pushes once", async () => {
    setLocal(K.order, ["A"]);
    fileWith({ categoryOrder: ["B"] });
    expect(await reconcileUiPrefs()).toBe(true);
    expect(host.writes).toHaveLength(1);
    expect(filePrefs().categoryOrder).toEqual(["A", "B"]);
  });
});

describe("categories", () => {
  test("listCategories adds stored names the host lacks and hides removed ones", async () => {
    setLocal(K.order, ["Local", "", "Host2"]);
    setLocal(K.removed, ["Host1"]);
    expect(await listCategories()).toEqual(["Host2", "Local"]);
  });

  test("a category removed and created again shows again after the next pull", async () => {
    setLocal(K.order, ["A", "B"]);
    await markCategoryRemoved("A");
    expect(filePrefs().categoryRemoved).toEqual(["A"]);
    await unmarkCategoryRemoved("A");
    expect(filePrefs().categoryRemoved).toEqual([]);
    await pullUiPrefs();
    expect(local(K.removed)).toEqual([]);
    expect(local(K.order)).toEqual(["B", "A"]);
  });

  test.each([
    { name: "no file yet", file: null },
    { name: "a file that still holds the old name", file: { categoryOrder: ["A", "B", "C"] } },
  ])("rename replaces the name in place and pushes ($name); an unknown name changes nothing", async ({ file }) => {
    setLocal(K.order, ["A", "B", "C"]);
    if (file) fileWith(file);
    await renameInCategoryOrder("B", "B2");
    expect(local(K.order)).toEqual(["A", "B2", "C"]);
    expect(filePrefs().categoryOrder).toEqual(["A", "B2", "C"]);
    expect(await listCategories()).toEqual(["Host1", "Host2", "A", "B2", "C"]);
    const writes = host.writes.length;
    await renameInCategoryOrder("Z", "Y");
    await renameInCategoryOrder("A", "A");
    expect(host.writes).toHaveLength(writes);
  });
});

describe("todo groups", () => {
  test("removing a group takes it out of the groups and the order", async () => {
    setLocal(K.groups, ["g1", "g2"]);
    setLocal(K.groupOrder, ["g2", "g1"]);
    await markTodoGroupRemoved("g1");
    expect(local(K.groups)).toEqual(["g2"]);
    expect(local(K.groupOrder)).toEqual(["g2"]);
    expect(filePrefs().todoGroupsRemoved).toEqual(["g1"]);
  });

  test("a group removed and created again is not removed by the next pull", async () => {
    await markTodoGroupRemoved("g1");
    await unmarkTodoGroupRemoved("g1");
    setLocal(K.groups, ["g1"]);
    await pullUiPrefs();
    expect(local(K.groups)).toEqual(["g1"]);
    expect(filePrefs().todoGroupsRemoved).toEqual([]);
  });

  test("a group removed on another device is undone when created again here", async () => {
    fileWith({ todoGroupsRemoved: ["g9"] });
    await unmarkTodoGroupRemoved("g9");
    expect(filePrefs().todoGroupsRemoved).toEqual([]);
    expect(local(K.groupsRemoved)).toEqual([]);
  });

  test("un-removing a group that was never removed writes nothing", async () => {
    await unmarkTodoGroupRemoved("never");
    expect(host.writes).toEqual([]);
  });
});
