import { defineConfig } from "@playwright/test";

// Page tests drive the real host (headless backend) with Debian's Chromium.
// They build nothing: the host binary comes from ZV_HOST_BINARY (scripts/test.sh
// sets it) or the default build folder.
export default defineConfig({
  testDir: ".",
  testMatch: "**/*.spec.ts",
  timeout: 60_000,
  expect: { timeout: 10_000 },
  fullyParallel: false,
  workers: 2,
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    launchOptions: { executablePath: process.env.ZV_CHROMIUM ?? "/usr/bin/chromium" },
    trace: "off",
  },
});
