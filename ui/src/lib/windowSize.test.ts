import { describe, expect, test } from "vitest";
import { parseStoredSize, sizeToRestore, sizeToStore } from "./windowSize";

const screen = { availWidth: 1920, availHeight: 1040 };

describe("sizeToRestore", () => {
  test.each([
    ["a usable size", { width: 1200, height: 800, maximized: false }, { width: 1200, height: 800 }],
    ["too narrow", { width: 500, height: 900, maximized: false }, null],
    ["too low", { width: 900, height: 399, maximized: false }, null],
    ["larger than the screen", { width: 4000, height: 3000, maximized: true }, { width: 1920, height: 1040 }],
    ["nothing stored", null, null],
  ])("%s", (_label, stored, expected) => {
    expect(sizeToRestore(stored, screen)).toEqual(expected);
  });
});

describe("sizeToStore", () => {
  const prev = { width: 1000, height: 700, maximized: false };
  test.each([
    ["a normal resize", prev, false, { width: 1100.4, height: 720.6 }, { width: 1100, height: 721, maximized: false }],
    ["maximized keeps the normal size", prev, true, { width: 1920, height: 1040 }, { width: 1000, height: 700, maximized: true }],
    ["too small keeps the stored size", prev, false, { width: 300, height: 700 }, { ...prev }],
    ["too large keeps the stored size", prev, false, { width: 12000, height: 700 }, { ...prev }],
    ["not a number keeps the stored size", prev, false, { width: Number.NaN, height: 700 }, { ...prev }],
  ])("%s", (_label, stored, maximized, current, expected) => {
    expect(sizeToStore(stored, maximized, current)).toEqual(expected);
  });
});

describe("parseStoredSize", () => {
  test.each([
    [{ width: 800, height: 600, maximized: true }, { width: 800, height: 600, maximized: true }],
    [{ width: "800", height: 600 }, null],
    [null, null],
    [{ width: 800, height: 600 }, { width: 800, height: 600, maximized: false }],
  ])("%j", (value, expected) => {
    expect(parseStoredSize(value)).toEqual(expected);
  });
});
