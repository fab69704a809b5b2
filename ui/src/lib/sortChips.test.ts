import { expect, test } from "vitest";
import { nextSortChoice } from "./sortChips";

test.each([
  ["created", false, "created", { mode: "created", reversed: true }],
  ["created", true, "created", { mode: "created", reversed: false }],
  ["created", true, "name", { mode: "name", reversed: true }],
  ["manual", false, "modified", { mode: "modified", reversed: false }],
] as const)("%s (reversed %s), click on %s", (mode, reversed, chip, want) => {
  expect(nextSortChoice(mode, reversed, chip)).toEqual(want);
});
