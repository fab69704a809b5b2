import { describe, expect, test } from "vitest";
import { parseStoredSize, sizeToRestore, sizeToStore, windowToRestore } from "./windowSize";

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

describe("windowToRestore", () => {
  test.each([
    ["a normal size", { width: 1200, height: 800, maximized: false }, { size: { width: 1200, height: 800 }, maximize: false }],
    ["a maximized window with its normal size", { width: 1200, height: 800, maximized: true }, { size: { width: 1200, height: 800 }, maximize: true }],
    ["maximized before any normal size was stored", { width: 0, height: 0, maximized: true }, { size: null, maximize: true }],
    ["nothing stored", null, { size: null, maximize: false }],
  ])("%s", (_label, stored, expected) => {
    expect(windowToRestore(stored, screen)).toEqual(expected);
  });

  test("a window maximized at once and restarted is maximized again", () => {
    const stored = parseStoredSize(sizeToStore(null, true, null));
    expect(windowToRestore(stored, screen).maximize).toBe(true);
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
