import { describe, expect, test } from "vitest";
import { mergeUiPrefs, parseUiPrefsFile, uiPrefsFileText, uiPrefsFingerprint, unionStrings, type UiPrefLists } from "./uiPrefs";

const empty: UiPrefLists = { categoryOrder: [], todoGroups: [], todoGroupOrder: [], todoGroupsRemoved: [], categoryRemoved: [] };
const lists = (over: Partial<UiPrefLists>): UiPrefLists => ({ ...empty, ...over });

describe("unionStrings", () => {
  test.each([
    { first: ["A", "B"], second: ["B", "C"], want: ["A", "B", "C"] },
    { first: [], second: ["x", "", "x", "y"], want: ["x", "y"] },
    { first: ["a", "a"], second: ["a"], want: ["a", "a"] },
    { first: ["b"], second: [], want: ["b"] },
  ])("$first + $second", ({ first, second, want }) => {
    expect(unionStrings(first, second)).toEqual(want);
  });
});

describe("parseUiPrefsFile", () => {
  test.each([
    { name: "not JSON", text: "{nope", want: null },
    { name: "prefs is a number", text: '{"prefs":5}', want: null },
    { name: "prefs is an array", text: '{"prefs":["a"]}', want: null },
    { name: "root without prefs merges as empty", text: '{"other":1}', want: empty },
    { name: "prefs null counts as empty", text: '{"prefs":null}', want: empty },
    { name: "root that is not an object merges as empty", text: "[1,2]", want: empty },
    {
      name: "non-strings and non-arrays are dropped",
      text: '{"prefs":{"categoryOrder":["a",1,null,"b"],"todoGroups":"x","categoryRemoved":["r"]}}',
      want: lists({ categoryOrder: ["a", "b"], categoryRemoved: ["r"] }),
    },
  ])("$name", ({ text, want }) => {
    expect(parseUiPrefsFile(text)).toEqual(want);
  });
});

describe("mergeUiPrefs", () => {
  test.each([
    {
      name: "orders are unions, local first",
      local: lists({ categoryOrder: ["A", "B"], todoGroupOrder: ["g1"] }),
      file: lists({ categoryOrder: ["B", "C"], todoGroupOrder: ["g2", "g1"] }),
      want: lists({ categoryOrder: ["A", "B", "C"], todoGroupOrder: ["g1", "g2"] }),
    },
    {
      name: "a category removed in the file leaves the local order",
      local: lists({ categoryOrder: ["A", "B"] }),
      file: lists({ categoryRemoved: ["A"] }),
      want: lists({ categoryOrder: ["B"], categoryRemoved: ["A"] }),
    },
    {
      name: "a group removed locally stays out of the file's groups and order",
      local: lists({ todoGroupsRemoved: ["old"] }),
      file: lists({ todoGroups: ["old", "new"], todoGroupOrder: ["new", "old"] }),
      want: lists({ todoGroups: ["new"], todoGroupOrder: ["new"], todoGroupsRemoved: ["old"] }),
    },
    {
      name: "an empty file changes nothing",
      local: lists({ categoryOrder: ["A"], todoGroups: ["g"], categoryRemoved: ["Z"] }),
      file: empty,
      want: lists({ categoryOrder: ["A"], todoGroups: ["g"], categoryRemoved: ["Z"] }),
    },
  ])("$name", ({ local, file, want }) => {
    expect(mergeUiPrefs(local, file)).toEqual(want);
  });
});

describe("fingerprint and file text", () => {
  test("a name moving between lists changes the fingerprint", () => {
    const a = lists({ categoryOrder: ["x"] });
    const b = lists({ categoryRemoved: ["x"] });
    expect(uiPrefsFingerprint(a)).not.toBe(uiPrefsFingerprint(b));
    expect(uiPrefsFingerprint(a)).toBe(uiPrefsFingerprint(lists({ categoryOrder: ["x"] })));
  });
  test("the file holds prefs with the five members in order", () => {
    const text = uiPrefsFileText(lists({ categoryOrder: ["a"], categoryRemoved: ["b"] }));
    expect(text).toBe('{"prefs":{"categoryOrder":["a"],"todoGroups":[],"todoGroupOrder":[],"todoGroupsRemoved":[],"categoryRemoved":["b"]}}');
  });
});
