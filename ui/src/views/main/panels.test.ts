import { describe, expect, test } from "vitest";
import { chooseSidePanel, normalizeSettingsForSave } from "./panels";

const none = { about: false, recycle: false, settings: false, settingsLoaded: true, account: false, todo: false };

describe("chooseSidePanel", () => {
  test.each([
    ["nothing open", {}, null],
    ["the todo panel alone", { todo: true }, "todo"],
    ["about wins over everything", { about: true, recycle: true, settings: true, account: true, todo: true }, "about"],
    ["recycle over settings", { recycle: true, settings: true }, "recycle"],
    ["settings only once loaded", { settings: true, settingsLoaded: false, todo: true }, "todo"],
    ["settings over the account page", { settings: true, account: true }, "settings"],
    ["the account page over todos", { account: true, todo: true }, "account"],
    ["todos show again when the panel that hid them closes", { todo: true, about: false }, "todo"],
  ])("%s", (_label, flags, expected) => {
    expect(chooseSidePanel({ ...none, ...flags })).toBe(expected);
  });
});

describe("normalizeSettingsForSave", () => {
  test.each([
    [{ defaultViewMode: "preview", tileColor: "ABC" }, { defaultViewMode: "split", tileColor: "#aabbcc" }],
    [{ defaultViewMode: "edit", tileColor: "#12345G" }, { defaultViewMode: "edit", tileColor: "#f6f3ec" }],
    [{ defaultViewMode: "weird", tileColor: "F6F3EC" }, { defaultViewMode: "split", tileColor: "#f6f3ec" }],
  ])("%j", (input, expected) => {
    expect(normalizeSettingsForSave({ ...input, locale: "en-US" })).toEqual({ ...expected, locale: "en-US" });
  });
});
