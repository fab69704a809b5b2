// The catalogues against the sources: every key a view looks up has a text in
// every language, with the same placeholders, and zh-CN says what the view's
// built-in text says.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, test } from "vitest";
import { deepMerge, type MessageTable } from "../lib/locale";
import { editorMessages } from "./editorMessages";
import enUS from "./en-US";
import zhCN from "./zh-CN";
import zhHK from "./zh-HK";

const src = path.resolve(__dirname, "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return full === __dirname ? [] : sources(full);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

const KEY = String.raw`[a-z][A-Za-z0-9]*(?:\.[A-Za-z][A-Za-z0-9]*)+`;
const PREFIX = String.raw`[a-z][A-Za-z0-9]*(?:\.[A-Za-z][A-Za-z0-9]*)*`;
/** `t("key", ...)`, and the helpers `tr("key", "text")` / `translate("key", "text")`. */
const LOOKUP = new RegExp(String.raw`\b(?:t|tr|translate)\(\s*"(${KEY})"`, "g");

/** The string literal starting at `at`, and where it ends. */
function stringAt(code: string, at: number): { text: string; end: number } | undefined {
  const m = /^"((?:[^"\\\n]|\\.)*)"/.exec(code.slice(at));
  return m ? { text: JSON.parse(m[0]) as string, end: at + m[0].length } : undefined;
}

/**
 * The built-in text of the lookup whose key ends at `at`: a second string argument,
 * or the `defaultValue` of the options object (not of a lookup nested in it).
 */
function builtInText(code: string, at: number): string | undefined {
  const start = /^\s*,\s*/.exec(code.slice(at));
  if (!start) return undefined;
  let i = at + start[0].length;
  if (code[i] === '"') return stringAt(code, i)?.text;
  if (code[i] !== "{") return undefined;
  let depth = 0;
  for (; i < code.length; i++) {
    const c = code[i];
    if (c === '"') {
      i = (stringAt(code, i)?.end ?? i + 1) - 1;
    } else if ("({[".includes(c)) {
      depth++;
    } else if (")}]".includes(c)) {
      if (--depth === 0) return undefined;
    } else if (depth === 1 && code.startsWith("defaultValue", i) && !/\w/.test(code[i - 1])) {
      const value = /^defaultValue\s*:\s*/.exec(code.slice(i));
      if (value) return stringAt(code, i + value[0].length)?.text;
    }
  }
  return undefined;
}
/** A key built at run time: t(`group.${name}`, ...). */
const FAMILY = new RegExp(String.raw`\b(?:t|tr|translate)\(\s*\x60(${PREFIX})\.\$\{`, "g");
/** Keys kept in tables of options: `{ key: "todo.repeat.daily", ... }`, `labelKey: ...`. */
const KEY_FIELD = new RegExp(String.raw`\b\w*[kK]ey\s*:\s*"(${KEY})"`, "g");

const used = new Map<string, { file: string; builtIn?: string }>();
const families = new Set<string>();
for (const file of sources(src)) {
  const code = readFileSync(file, "utf8");
  const where = path.relative(src, file);
  for (const m of code.matchAll(LOOKUP)) {
    const builtIn = builtInText(code, m.index + m[0].length);
    const known = used.get(m[1]);
    if (!known || (known.builtIn === undefined && builtIn !== undefined)) used.set(m[1], { file: where, builtIn });
  }
  for (const m of code.matchAll(FAMILY)) families.add(m[1]);
  for (const m of code.matchAll(KEY_FIELD)) if (!used.has(m[1])) used.set(m[1], { file: where });
}

const catalogues: Record<string, MessageTable> = {
  "zh-CN": deepMerge(zhCN, editorMessages["zh-CN"]),
  "en-US": deepMerge(enUS, editorMessages["en-US"]),
  "zh-HK": deepMerge(zhHK, editorMessages["zh-HK"]),
};
const LOCALES = Object.keys(catalogues);

function lookup(table: MessageTable, key: string): string | MessageTable | undefined {
  let at: string | MessageTable | undefined = table;
  for (const part of key.split(".")) at = typeof at === "object" ? at[part] : undefined;
  return at;
}

function leaves(table: MessageTable, prefix = ""): Map<string, string> {
  return new Map(
    Object.entries(table).flatMap(([name, value]) =>
      typeof value === "string" ? [[prefix + name, value]] : [...leaves(value, `${prefix}${name}.`)],
    ),
  );
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe("message catalogues", () => {
  test("the source scan finds plain, helper and run-time keys", () => {
    expect(used.get("main.sidebar.newNote")?.builtIn).toBe("新建笔记");
    expect(used.has("todo.repeat.daily")).toBe(true);
    expect(used.get("noteMenu.toMarkdown")).toBeDefined();
    expect(families).toContain("errors");
  });

  test.each(LOCALES)("every key the views look up has a %s text", (locale) => {
    const missing = [...used].filter(([key]) => typeof lookup(catalogues[locale], key) !== "string");
    expect(missing.map(([key, { file }]) => `${key} (${file})`)).toEqual([]);
  });

  test.each(LOCALES)("every key family built at run time exists in %s", (locale) => {
    const absent = [...families].filter((prefix) => typeof lookup(catalogues[locale], prefix) !== "object");
    expect(absent).toEqual([]);
  });

  test.each(["en-US", "zh-HK"])("%s has the keys of zh-CN, no others, with the same placeholders", (locale) => {
    const base = leaves(catalogues["zh-CN"]);
    const own = leaves(catalogues[locale]);
    expect([...own.keys()].sort()).toEqual([...base.keys()].sort());
    const mismatched = [...base].filter(([key, text]) => own.has(key) && placeholders(own.get(key)!).join() !== placeholders(text).join());
    expect(mismatched.map(([key]) => key)).toEqual([]);
  });

  test("zh-CN says what the views' built-in texts say", () => {
    const differing = [...used]
      .filter(([key, { builtIn }]) => builtIn !== undefined && lookup(catalogues["zh-CN"], key) !== builtIn)
      .map(([key, { builtIn }]) => `${key}: table "${String(lookup(catalogues["zh-CN"], key))}", view "${builtIn}"`);
    expect(differing).toEqual([]);
  });
});
