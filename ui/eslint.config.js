// Lint of the interface: the rules of hooks, the layering (ui/src/lib is pure logic:
// no React, no host bridge, texts only through the React-free i18n/translate;
// components never reach into views), no import circles, and no component body
// over 300 lines.
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import importCycles from "./eslint/noImportCycle.js";

const NO_VIEWS = { group: ["**/views", "**/views/**"], message: "Views put components together; components and the session never import them." };

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "test-results/**", "playwright-report/**"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { local: importCycles },
    rules: { "local/no-import-cycle": ["error", { root: "src" }] },
  },
  {
    files: ["src/**/*.tsx"],
    ignores: ["src/**/*.test.tsx"],
    rules: { "max-lines-per-function": ["error", { max: 300 }] },
  },
  {
    files: ["src/components/**/*.{ts,tsx}", "src/session/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [NO_VIEWS] }] },
  },
  {
    files: ["src/lib/**/*.{ts,tsx}"],
    ignores: ["src/lib/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            { group: ["react", "react-dom", "react/*", "react-dom/*", "react-i18next"], message: "ui/src/lib holds pure logic: no React." },
            { group: ["**/bridge", "**/bridge/*"], message: "ui/src/lib holds pure logic: it does not call the host." },
            {
              regex: "^i18next$|(^|/)i18n(/(?!translate$).*)?$",
              message: "ui/src/lib reaches the translations only through the React-free i18n/translate.",
            },
            NO_VIEWS,
          ],
        },
      ],
    },
  },
);
