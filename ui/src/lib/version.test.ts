import { describe, expect, test } from "vitest";
import pkg from "../../package.json";
import { APP_VERSION } from "./version";

describe("APP_VERSION", () => {
  test("matches the package version", () => {
    expect(APP_VERSION).toBe(pkg.version);
  });
});
