import { describe, expect, test } from "vitest";
import { capsuleShortTitle, capsuleWidth, tileCardColors } from "./tileCard";

describe("tileCardColors", () => {
  test.each([
    { color: "#f6f3ec", contrast: "#1a1a18", border: [223, 220, 214], corner: [206, 204, 198], empty: [213, 211, 205] },
    { color: "#191919", contrast: "#ffffff", border: [111, 111, 111], corner: [141, 141, 141], empty: [129, 129, 129] },
  ])("$color mixes its marks toward $contrast", ({ color, contrast, border, corner, empty }) => {
    expect(tileCardColors(color)).toEqual({
      contrast,
      border: `rgba(${border.join(", ")}, 0.55)`,
      corner: `rgba(${corner.join(", ")}, 0.26)`,
      emptyText: `rgba(${empty.join(", ")}, 0.4)`,
    });
  });

  test.each([
    ["abc", "#aabbcc"],
    ["red", "#f6f3ec"],
    ["", "#f6f3ec"],
  ])("%s gives the card of %s", (given, same) => {
    expect(tileCardColors(given)).toEqual(tileCardColors(same));
  });
});

describe("capsule", () => {
  test.each([
    [300, 280],
    [50, 64],
    [120.2, 121],
  ])("content of %s px makes a %s px capsule", (content, width) => {
    expect(capsuleWidth(content)).toBe(width);
  });

  test.each([
    ["会议纪要", "会议"],
    ["记", "记"],
    ["😀x", "😀"],
  ])("%s shows %s while narrow", (title, short) => {
    expect(capsuleShortTitle(title)).toBe(short);
  });
});
