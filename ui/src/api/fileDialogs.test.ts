import { beforeAll, expect, test, vi } from "vitest";
import { i18n, initI18n } from "../i18n";
import { pickExportPath, pickFolder, pickNoteFile } from "./fileDialogs";

const calls = vi.hoisted(() => [] as { kind: string; options: Record<string, unknown> }[]);

vi.mock("../bridge", () => ({
  dialog: {
    open: vi.fn(async (options: Record<string, unknown>) => {
      calls.push({ kind: "open", options });
      return options.directory ? ["/home/u/docs"] : "/home/u/a.md";
    }),
    save: vi.fn(async (options: Record<string, unknown>) => {
      calls.push({ kind: "save", options });
      return null;
    }),
  },
}));

beforeAll(async () => {
  await initI18n("zh-CN");
});

test.each([
  { locale: "zh-HK", pick: () => pickFolder(), answer: "/home/u/docs", texts: ["選擇資料夾", "選擇", "取消"] },
  { locale: "en-US", pick: () => pickNoteFile([]), answer: "/home/u/a.md", texts: ["Import a note", "Open", "Cancel"] },
  { locale: "zh-CN", pick: () => pickExportPath("/d/a.md", []), answer: null, texts: ["导出笔记", "保存", "取消"] },
])("the $locale file dialog is titled and labelled in the interface's language", async ({ locale, pick, answer, texts }) => {
  await i18n.changeLanguage(locale);
  calls.length = 0;
  expect(await pick()).toBe(answer);
  const { title, acceptLabel, cancelLabel } = calls[0].options;
  expect([title, acceptLabel, cancelLabel]).toEqual(texts);
});
