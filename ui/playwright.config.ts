import { defineConfig } from "@playwright/test";

// Page tests run against the real host behind its headless backend (see e2e/);
// the browser is the system Chromium, never a downloaded one.
export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.spec.ts",
  fullyParallel: false,
  workers: 1,
  timeout: 30_000,
  reporter: [["list"]],
  use: {
    headless: true,
    launchOptions: { executablePath: process.env.ZV_CHROMIUM ?? "/usr/bin/chromium" },
  },
});
