import { beforeAll, describe, expect, test } from "vitest";
import { i18n, initI18n } from "../i18n";
import { formatError, normalizeAppError } from "./errors";

beforeAll(async () => {
  await initI18n("zh-CN");
});

type Row = { name: string; error: unknown; zh: string; en: string; hk: string };

const rows: Row[] = [
  {
    name: "coded string with a category name in its message",
    error: "categoryNotFound: 分类「工作」不存在",
    zh: "分类「工作」不存在",
    en: "Category “工作” does not exist",
    hk: "分類「工作」不存在",
  },
  {
    name: "coded category string whose message names no category shows the message",
    error: "categoryAlreadyExists: 已经有了",
    zh: "已经有了",
    en: "已经有了",
    hk: "已经有了",
  },
  {
    name: "coded string with a fixed text",
    error: "noteNotFound: Note abc was not found",
    zh: "找不到该笔记",
    en: "Note not found",
    hk: "找不到該筆記",
  },
  {
    name: "coded string with a code outside the table is shown whole",
    error: "syncTimeout: 同步超时",
    zh: "syncTimeout: 同步超时",
    en: "syncTimeout: 同步超时",
    hk: "syncTimeout: 同步超时",
  },
  {
    name: "string without a blank after the colon is not a coded string",
    error: "noteNotFound:x",
    zh: "noteNotFound:x",
    en: "noteNotFound:x",
    hk: "noteNotFound:x",
  },
  {
    name: "import of a file that is neither Markdown nor text",
    error: { code: "unsupportedFile", message: "只支持导入 .md / .txt 文件" },
    zh: "只支持导入 .md / .txt 文件",
    en: "Only .md files are supported",
    hk: "只支援匯入 .md / .txt 檔案",
  },
  {
    name: "shortcut error naming the tiles-and-calendar field keeps its built-in label",
    error: { code: "unsupportedShortcut", message: "bad", details: { field: "focusTilesShortcut" } },
    zh: "调出磁贴与日历 配置无效",
    en: "调出磁贴与日历 configuration is invalid",
    hk: "调出磁贴与日历 設定無效",
  },
  {
    name: "shortcut error naming the quick-note field uses the catalogue label",
    error: { code: "unsupportedShortcut", message: "bad", details: { field: "globalShortcut" } },
    zh: "快捷键新建笔记磁贴 配置无效",
    en: "New note tile shortcut configuration is invalid",
    hk: "快捷鍵新建筆記磁貼 設定無效",
  },
  {
    name: "shortcut error with an unknown field",
    error: { code: "unsupportedShortcut", message: "bad", details: { field: "other" } },
    zh: "快捷键配置无效",
    en: "Invalid shortcut configuration",
    hk: "快捷鍵設定無效",
  },
  {
    name: "category error object with details",
    error: { code: "categoryAlreadyExists", message: "x", details: { category: "读书" } },
    zh: "分类「读书」已存在",
    en: "Category “读书” already exists",
    hk: "分類「读书」已存在",
  },
  {
    name: "category error object without details uses its own message",
    error: { code: "categoryNotFound", message: "分类不见了" },
    zh: "分类不见了",
    en: "分类不见了",
    hk: "分类不见了",
  },
  {
    name: "category error object without details or message",
    error: { code: "categoryNotFound" },
    zh: "操作失败",
    en: "Operation failed",
    hk: "操作失敗",
  },
  {
    name: "host error with an unknown code shows the host message",
    error: { code: "syncRemoteChanged", message: "远端已变化，请重试" },
    zh: "远端已变化，请重试",
    en: "远端已变化，请重试",
    hk: "远端已变化，请重试",
  },
  {
    name: "Error instance",
    error: new Error("boom"),
    zh: "boom",
    en: "boom",
    hk: "boom",
  },
  {
    name: "object whose message is not text",
    error: { message: 42 },
    zh: "42",
    en: "42",
    hk: "42",
  },
  {
    name: "file-system error of a full disk",
    error: { code: "io", message: "No space left on device (os error 28)" },
    zh: "磁盘空间已满，请腾出空间后再试",
    en: "The disk is full. Free some space and try again",
    hk: "磁碟空間已滿，請騰出空間後再試",
  },
  {
    name: "file-system error of a read-only place",
    error: { code: "io", message: "Read-only file system (os error 30)" },
    zh: "这个位置是只读的，无法写入",
    en: "This location is read-only and cannot be written",
    hk: "這個位置是唯讀的，無法寫入",
  },
  {
    name: "file-system error of a name too long",
    error: { code: "io", message: "File name too long (os error 36)" },
    zh: "名称或路径太长，请改短一些后再试",
    en: "The name or path is too long. Shorten it and try again",
    hk: "名稱或路徑太長，請改短一些後再試",
  },
  {
    name: "file-system error of a file too large to open",
    error: { code: "io", message: "File too large (os error 27)" },
    zh: "文件太大，无法打开",
    en: "The file is too large to open",
    hk: "檔案太大，無法開啟",
  },
  {
    name: "file-system error of a file where a folder goes (a data folder move onto a file or a pipe)",
    error: { code: "io", message: "Not a directory (os error 20)" },
    zh: "这是一个文件，不是文件夹",
    en: "This is a file, not a folder",
    hk: "這是一個檔案，不是資料夾",
  },
  {
    name: "a file that is not UTF-8",
    error: { code: "io", message: "stream did not contain valid UTF-8" },
    zh: "这个文件不是 UTF-8 编码的文本，无法打开",
    en: "This file is not UTF-8 text and cannot be opened",
    hk: "這個檔案不是 UTF-8 編碼的文字，無法開啟",
  },
  {
    name: "file-system error without a sentence of its own shows the host message",
    error: { code: "io", message: "Too many open files (os error 24)" },
    zh: "Too many open files (os error 24)",
    en: "Too many open files (os error 24)",
    hk: "Too many open files (os error 24)",
  },
  { name: "null", error: null, zh: "操作失败", en: "Operation failed", hk: "操作失敗" },
  { name: "number", error: 7, zh: "操作失败", en: "Operation failed", hk: "操作失敗" },
  { name: "empty object", error: {}, zh: "操作失败", en: "Operation failed", hk: "操作失敗" },
];

describe.each([
  ["zh-CN", "zh"],
  ["en-US", "en"],
  ["zh-HK", "hk"],
] as const)("formatError in %s", (locale, column) => {
  test.each(rows)("$name", async (row) => {
    await i18n.changeLanguage(locale);
    expect(formatError(row.error)).toBe(row[column]);
  });
});

describe("normalizeAppError", () => {
  test.each([
    { input: "text", want: undefined },
    { input: null, want: undefined },
    { input: { code: 1, message: "m", details: { a: "x", b: 2 } }, want: { code: undefined, message: "m", details: { a: "x" } } },
    { input: { code: "c" }, want: { code: "c", message: undefined, details: {} } },
  ])("$input", ({ input, want }) => {
    expect(normalizeAppError(input)).toEqual(want);
  });
});
