import { defineConfig } from "@playwright/test";

// The interface benchmarks: figures only, never a pass or fail of their own.
export default defineConfig({
  testDir: ".",
  testMatch: "**/*.bench.ts",
  timeout: 15 * 60_000,
  workers: 1,
  reporter: [["list"]],
});
