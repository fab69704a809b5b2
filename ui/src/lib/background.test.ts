import { describe, expect, test } from "vitest";
import { backgroundSettingsOf } from "./background";

describe("backgroundSettingsOf", () => {
  test("defaults", () => {
    expect(backgroundSettingsOf({})).toEqual({ imagePath: "", fit: "cover", dim: 0.25, blur: 0, scale: 1, positionX: 50, positionY: 50 });
  });
  test.each([
    { config: { backgroundDim: 3 }, key: "dim", want: 1 },
    { config: { backgroundDim: -1 }, key: "dim", want: 0 },
    { config: { backgroundScale: 0.1 }, key: "scale", want: 0.5 },
    { config: { backgroundScale: 9 }, key: "scale", want: 2 },
    { config: { backgroundBlur: 50 }, key: "blur", want: 20 },
    { config: { backgroundPositionX: 120 }, key: "positionX", want: 100 },
    { config: { backgroundPositionY: "30" }, key: "positionY", want: 50 },
    { config: { backgroundFit: "tile" }, key: "fit", want: "cover" },
    { config: { backgroundFit: "repeat" }, key: "fit", want: "repeat" },
    { config: { backgroundImagePath: "  /a/b.png " }, key: "imagePath", want: "/a/b.png" },
  ])("$key from $config", ({ config, key, want }) => {
    expect(backgroundSettingsOf(config)[key as keyof ReturnType<typeof backgroundSettingsOf>]).toBe(want);
  });
});
