// The catalogues against the sources: every key a view looks up is either a
// catalogue key, with a text in every language, the same placeholders, and a zh-CN
// text saying what the view's built-in text says; or a key with a built-in text
// only, which no table holds, so it reads the same in every language. No Chinese
// text is shown past the catalogue or a lookup's built-in text.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import ts from "typescript";
import { describe, expect, test } from "vitest";
import { FESTIVALS } from "../lib/calendarLayout";
import { deepMerge, type MessageTable } from "../lib/locale";
import { editorMessages } from "./editorMessages";
import enUS from "./en-US";
import zhCN from "./zh-CN";
import zhHK from "./zh-HK";

const src = path.resolve(__dirname, "..");
// Scanning every source takes about 2 s alone and far longer beside a full parallel run.
const SCAN_TIMEOUT = { timeout: 60_000 };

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

/**
 * Keys the views look up with a built-in text only: these texts read their built-in
 * Simplified Chinese in every language, and no table may hold them. Whole groups, and
 * single keys of the groups that have a table.
 */
const DEFAULT_ONLY_GROUPS = ["todo", "calendar", "reminder", "search", "editor", "annotate", "recycle", "select", "app"];
const DEFAULT_ONLY_KEYS: Record<string, readonly string[]> = {
  common: ["close", "confirm"],
  "main.editor": ["backToNote", "backToNoteTitle", "collapseUrl", "convertedToMarkdown", "convertedToRichText", "expandUrl", "insertImage", "insertNote", "openUrl", "pasteEmpty", "pasteImageHint", "search", "searchClose", "searchNext", "searchPlaceholder", "searchPrev", "urlLabel"],
  "main.imageMenu": ["copied", "copyFailed", "noCanvas", "toPngFailed"],
  "main.insertNote": ["empty", "searchPlaceholder"],
  "main.note": ["childUnit", "collapseChildren", "expandChildren"],
  "main.sidebar": ["importNote", "newMarkdownNote", "newRichNote", "resizeHint", "searchNext", "searchPrev"],
  "main.todo": ["resizeHint"],
  "main.window": ["collapseTodo", "expandTodo", "search"],
  noteMenu: ["addChildNote", "pin", "showAllPreview", "toMarkdown", "toMarkdownConfirm", "toRichText", "toRichTextConfirm", "toTodo", "toTodoDone", "toTodoHint", "toTodoNoSelection", "toTodoSelectionDone", "toTodoSelectionHint", "toTodoSetRemind", "unpin"],
  settings: ["about.hint", "dataDir.confirmSubdir", "deleteSound", "focusTilesShortcut", "focusTilesShortcutNote", "fontNotice", "noteSort.hint", "noteSort.label", "recycle.hint", "recycle.label", "reminderPopup", "reminderSound", "shortcut.check", "shortcut.checkingShort", "todoDoneSound", "todoSort.hint", "todoSort.label"],
  "settings.paper": ["label", "hint", "default", "rice", "green", "blue", "pink", "lavender", "gray", "kraft"],
  "settings.sort": ["created", "modified", "name"],
  tile: ["capsuleCollapse", "layer.bottom", "layer.defaultShort", "layer.menu", "layer.top", "unpin"],
};
const defaultOnlyKeys = new Set(Object.entries(DEFAULT_ONLY_KEYS).flatMap(([group, names]) => names.map((name) => `${group}.${name}`)));
const isDefaultOnly = (key: string) => DEFAULT_ONLY_GROUPS.includes(key.split(".")[0]) || defaultOnlyKeys.has(key);

/** Every table as written, before the merge over zh-CN. */
const ownTables: MessageTable[] = [zhCN, enUS, zhHK, ...Object.values(editorMessages)];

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

describe("message catalogues", SCAN_TIMEOUT, () => {
  test("the source scan finds plain, helper and run-time keys", () => {
    expect(used.get("main.sidebar.newNote")?.builtIn).toBe("新建笔记");
    expect(used.has("todo.repeat.daily")).toBe(true);
    expect(used.get("noteMenu.toMarkdown")).toBeDefined();
    expect(families).toContain("errors");
  });

  test.each(LOCALES)("every catalogue key the views look up has a %s text", (locale) => {
    const missing = [...used].filter(([key]) => !isDefaultOnly(key) && typeof lookup(catalogues[locale], key) !== "string");
    expect(missing.map(([key, { file }]) => `${key} (${file})`)).toEqual([]);
  });

  test("no table holds a key the views show with its built-in text only", () => {
    const held = [...used.keys(), ...families].filter((key) => isDefaultOnly(key) && ownTables.some((table) => lookup(table, key) !== undefined));
    const heldGroups = DEFAULT_ONLY_GROUPS.filter((group) => ownTables.some((table) => group in table));
    expect([...held, ...heldGroups]).toEqual([]);
  });

  test("every listed built-in-only key and group is still looked up by a view", () => {
    const stale = [...defaultOnlyKeys].filter((key) => !used.has(key));
    const heads = [...used.keys(), ...families].map((key) => key.split(".")[0]);
    expect([...stale, ...DEFAULT_ONLY_GROUPS.filter((group) => !heads.includes(group))]).toEqual([]);
  });

  test.each(LOCALES)("every catalogue key family built at run time exists in %s", (locale) => {
    const absent = [...families].filter((prefix) => !isDefaultOnly(prefix) && typeof lookup(catalogues[locale], prefix) !== "object");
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
      .filter(([key, { builtIn }]) => builtIn !== undefined && !isDefaultOnly(key) && lookup(catalogues["zh-CN"], key) !== builtIn)
      .map(([key, { builtIn }]) => `${key}: table "${String(lookup(catalogues["zh-CN"], key))}", view "${builtIn}"`);
    expect(differing).toEqual([]);
  });
});

/**
 * Chinese texts that stay the same in every language, by source file: data compared with
 * stored or host data, texts sent to the host or written into notes, and log lines; and a
 * built-in fallback that differs from its key's catalogue text on purpose.
 * `true` keeps every text of the file.
 */
const FIXED_TEXTS: Record<string, { texts: readonly string[] | true; why: string }> = {
  "components/account/LoginForm.tsx": { texts: ["Windows 电脑"], why: "the device name sent with the login" },
  "lib/calendarLayout.ts": { texts: [...FESTIVALS, "节", "初一", "月"], why: "festival names and lunar day names as the lunar calendar gives them" },
  "lib/syncProgress.ts": {
    texts: ["同步中…", "正在连接…", "正在比对", "正在下载", "正在合并…", "正在上传", "正在清理…", "同步完成", "同步失败", "还没结束", "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号", "还没有配置同步：请在「设置 → 数据同步」里填写坚果云账号"],
    why: "progress texts that read the same in every language, and the host's answers matched (busy, not set up)",
  },
  "lib/errors.ts": { texts: ["呼出小窗快捷键"], why: "the built-in name of the new-note shortcut field in error texts" },
  "lib/noteExport.ts": { texts: ["[图片]"], why: "the picture mark of the plain-text export, part of the exported file" },
  "lib/syncGuide.ts": { texts: true, why: "the guide note's content, written into the user's notes" },
  "views/main/firstRunGuide.ts": { texts: ["云端同步说明"], why: "the guide note's title, looked for among the stored notes" },
  "views/main/useHostEvents.ts": { texts: ["同步完成后刷新笔记列表失败", "同步后刷新当前笔记失败"], why: "console lines" },
  "views/main/MainWindow.tsx": { texts: ["【", "】"], why: "the brackets of a note link's text, stored in the note" },
};

const CJK = /[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]/;
const LOOKUP_NAMES = new Set(["t", "tr", "translate"]);
const FAMILY_HEAD = /^[a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9]+)*\.$/;
const zhCNText = (key: string) => lookup(catalogues["zh-CN"], key);

const isLookup = (node: ts.Node): node is ts.CallExpression => {
  if (!ts.isCallExpression(node)) return false;
  const callee = node.expression;
  return (ts.isIdentifier(callee) && LOOKUP_NAMES.has(callee.text)) || (ts.isPropertyAccessExpression(callee) && callee.name.text === "t");
};

/** A literal in a lookup's default place: `defaultValue: "…"` or the helpers' second argument. */
function isLookupDefault(node: ts.Node): boolean {
  const parent = node.parent;
  if (isLookup(parent)) return parent.arguments.indexOf(node as ts.Expression) === 1;
  return (
    ts.isPropertyAssignment(parent) &&
    parent.name.getText() === "defaultValue" &&
    ts.isObjectLiteralExpression(parent.parent) &&
    isLookup(parent.parent.parent)
  );
}

/** A key's text as a table row beside it may give it: its zh-CN text, or any built-in text of a key no table holds. */
const rowTextFits = (key: string, text: string) => isDefaultOnly(key) || zhCNText(key) === text;

/**
 * A literal in a table row beside its key, giving the key's text (see rowTextFits): an object row with
 * a key field naming a catalogue key (`label` pairs with `labelKey`, else the row's `key`),
 * or a row whose member name (or sibling string) completes a run-time key of the file
 * (`t(\`group.${name}\`)`).
 */
function isKeyedRowText(node: ts.StringLiteral | ts.NoSubstitutionTemplateLiteral, families: readonly string[]): boolean {
  const parent = node.parent;
  const names: string[] = [];
  if (ts.isPropertyAssignment(parent) && parent.initializer === node && ts.isObjectLiteralExpression(parent.parent)) {
    const name = ts.isIdentifier(parent.name) || ts.isStringLiteral(parent.name) ? parent.name.text : "";
    const keyOf = (field: string) =>
      parent.parent.properties.find((p): p is ts.PropertyAssignment => ts.isPropertyAssignment(p) && p.name.getText() === field && ts.isStringLiteral(p.initializer));
    const keyField = keyOf(`${name}Key`) ?? keyOf("key");
    if (keyField && rowTextFits((keyField.initializer as ts.StringLiteral).text, node.text)) return true;
    names.push(name);
  } else if (ts.isArrayLiteralExpression(parent)) {
    for (const item of parent.elements) if (ts.isStringLiteral(item) && item !== node) names.push(item.text);
  }
  return families.some((prefix) => names.some((name) => rowTextFits(prefix + name, node.text)));
}

/** The Chinese texts of a source that neither go through the catalogue nor are listed as fixed. */
function loneChineseTexts(file: string, code: string): string[] {
  const source = ts.createSourceFile(file, code, ts.ScriptTarget.Latest, true, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const families: string[] = [];
  const literals: ts.Node[] = [];
  const visit = (node: ts.Node) => {
    if (ts.isTemplateHead(node) && FAMILY_HEAD.test(node.text)) families.push(node.text);
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateLiteralToken(node) || ts.isJsxText(node)) {
      if (CJK.test(node.text)) literals.push(node);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  const fixed = FIXED_TEXTS[file]?.texts;
  return literals
    .filter((node) => !isLookupDefault(node))
    .filter((node) => !((ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) && isKeyedRowText(node, families)))
    .map((node) => (node as ts.LiteralLikeNode).text.trim())
    .filter((text) => fixed !== true && !fixed?.includes(text));
}

describe("Chinese texts outside the catalogue", SCAN_TIMEOUT, () => {
  test("the scan tells catalogue texts and fixed texts from lone ones", () => {
    const code = [
      'const kinds = { note: "备注", other: "别的" };',
      'const rows = [{ key: "contextMenu.edit.cut", label: "剪切" }, { name: "x", label: "无键" }, { key: "common.save", label: "存盘" }, { key: "todo.repeat.daily", label: "每天" }];',
      'const row = { key: "x", labelKey: "common.back", label: "返回", hintKey: "common.cancel", hint: "取消", memo: "备忘" };',
      'const a = t(`markdown.alert.${kind}`, { defaultValue: kinds[kind] });',
      'const b = t("common.close", { defaultValue: "关闭" }) + translate("common.save", "保存") + `共 ${n} 条`;',
      'const c = <b title="标题">正文 {t("common.back", { defaultValue: "返回" })}</b>;',
      'const d = ["【", x, "】", "同步中…"];',
    ].join("\n");
    expect(loneChineseTexts("probe.tsx", code).sort()).toEqual(["共", "条", "别的", "无键", "存盘", "备忘", "标题", "正文", "【", "】", "同步中…"].sort());
    const builtInOnly = ['const tools = { brush: "画笔" };', 'const days = [["mon", "周一"]];', "const a = t(`annotate.${tool}`, { defaultValue: tools[tool] }) + t(`calendar.weekday.${d}`);"];
    expect(loneChineseTexts("probe.ts", builtInOnly.join("\n"))).toEqual([]);
    expect(loneChineseTexts("views/main/MainWindow.tsx", code)).not.toContain("【");
  });

  test("every Chinese text of the interface goes through the catalogue or is listed as fixed", () => {
    const lone = sources(src).flatMap((file) => {
      const where = path.relative(src, file);
      return loneChineseTexts(where, readFileSync(file, "utf8")).map((text) => `${where}: ${JSON.stringify(text)}`);
    });
    expect(lone).toEqual([]);
  });

  test("every listed fixed text is still in its file", () => {
    const stale = Object.entries(FIXED_TEXTS).flatMap(([file, { texts }]) => {
      const code = readFileSync(path.join(src, file), "utf8");
      return texts === true ? (CJK.test(code) ? [] : [file]) : texts.filter((text) => !code.includes(text)).map((text) => `${file}: ${text}`);
    });
    expect(stale).toEqual([]);
  });
});
