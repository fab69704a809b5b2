import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { expect, test } from "vitest";

const src = path.resolve(__dirname, "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

test("text sizes that a typography token covers use the token, which follows low-resolution screens", () => {
  const css = readFileSync(path.join(src, "styles/tokens.css"), "utf8");
  const theme = css.indexOf("@theme");
  const tokens = css.slice(theme, css.indexOf("}", theme));
  const sizes = new Set([...tokens.matchAll(/--text-[\d-]+:\s*([\d.]+)px;/g)].map((m) => m[1]));
  expect(sizes.size).toBeGreaterThan(0);
  const bypasses = sources(src).flatMap((file) =>
    [...readFileSync(file, "utf8").matchAll(/text-\[([\d.]+)px\]/g)]
      .filter((m) => sizes.has(m[1]))
      .map((m) => `${path.relative(src, file)}: ${m[0]}`),
  );
  expect(bypasses).toEqual([]);
});

test("every font stack holds the shipped interface font right after the installed face of the same design", () => {
  const css = readFileSync(path.join(src, "styles/tokens.css"), "utf8");
  const stacks = [...css.matchAll(/--font-(?:display|body|mono):([^;]+);/g)].map((m) => m[1]);
  expect(stacks.length).toBeGreaterThanOrEqual(5);
  for (const stack of stacks) expect(stack).toMatch(/"Noto Sans CJK SC", "Noto Sans SC Variable"/);
});
