/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";

// KaTeX's style sheet offers each font as woff2, woff and ttf; both web engines
// the interface runs in read woff2, so only those are bundled.
function katexWoff2Only(): Plugin {
  return {
    name: "katex-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/katex(\.min)?\.css$/.test(id.split("?")[0])) return null;
      return code.replace(/,\s*url\([^)]*\.woff\)\s*format\("woff"\)|,\s*url\([^)]*\.ttf\)\s*format\("truetype"\)/g, "");
    },
  };
}

// The built index.html (only that page) names its entry script in <meta name="zv-bundle">
// instead of loading it, and the page's inline script runs it after the first paint
// (see index.html). A module preload of it fetches and compiles it meanwhile.
function bundleAfterFirstPaint(): Plugin {
  return {
    name: "bundle-after-first-paint",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { path }) {
        if (path !== "/index.html") return html; // other pages (the e2e harness) keep their script
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        const found = entry.exec(html);
        if (!found) throw new Error("index.html: no entry script to load after the first paint");
        return html.replace(
          found[0],
          `<link rel="modulepreload" crossorigin href="${found[1]}">\n    <meta name="zv-bundle" content="${found[1]}">`,
        );
      },
    },
  };
}

// Every window loads the same index.html from the host's embedded assets;
// `npm run build -- --outDir DIR` lets each host build folder keep its own copy.
export default defineConfig({
  base: "/",
  plugins: [katexWoff2Only(), react(), tailwindcss(), bundleAfterFirstPaint()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    // Scripts in ASCII (other characters as escapes): WebKit keeps such a script's
    // text as its fetched bytes instead of a decoded copy of two bytes a character.
    rolldownOptions: {
      output: { minify: { compress: true, mangle: true, codegen: { removeWhitespace: true, asciiOnly: true } } },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    exclude: ["e2e/**", "node_modules/**", "dist/**"],
    setupFiles: ["src/test/setup.ts"],
    // Rendering in jsdom runs a few times slower on a machine busy with the other
    // suites; a test that hangs still fails.
    testTimeout: 20_000,
  },
});
