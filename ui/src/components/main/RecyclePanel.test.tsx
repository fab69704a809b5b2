import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import type { TrashEntry } from "../../lib/noteTypes";
import { note } from "../../test/notes";
import { recordToasts } from "../../test/toasts";

const trash = vi.hoisted(() => ({
  entries: [] as TrashEntry[],
  failRestore: false,
  restored: [] as string[],
}));

vi.mock("../../api/commands", () => ({
  notesTrashList: vi.fn(async () => trash.entries.map((e) => ({ ...e }))),
  notesTrashRestore: vi.fn(async (id: string) => {
    if (trash.failRestore) throw { code: "io", message: "磁盘只读" };
    trash.restored.push(id);
    trash.entries = trash.entries.filter((e) => e.note.id !== id);
  }),
}));

import { RecyclePanel } from "./RecyclePanel";

const entry = (id: string, title: string, category = ""): TrashEntry => ({
  note: note(id, { title, category }),
  deletedAt: new Date().toISOString(),
  trashFileName: `${id}.md`,
  hasImages: false,
});

const toasts = recordToasts();
beforeAll(async () => {
  await initI18n("zh-CN");
});
beforeEach(() => {
  trash.failRestore = false;
  trash.restored = [];
});

const cards = () => Array.from(document.querySelectorAll("[data-recycle-entry]")).map((el) => el.textContent);

describe("RecyclePanel", () => {
  test("lists the first eight entries, untitled ones and categories as the card says", async () => {
    trash.entries = [entry("u", "  ", "工作"), ...Array.from({ length: 8 }, (_, i) => entry(`n${i}`, `笔记${i}`))];
    render(<RecyclePanel onClose={() => {}} onRestored={() => {}} />);
    await vi.waitFor(() => expect(cards()).toHaveLength(8));
    expect(cards()[0]).toMatch(/^无标题笔记今天 \d\d:\d\d · 工作$/);
    expect(cards()).not.toContainEqual(expect.stringContaining("笔记7"));
  });

  test("an empty trash says so", async () => {
    trash.entries = [];
    render(<RecyclePanel onClose={() => {}} onRestored={() => {}} />);
    expect(await screen.findByText("回收站是空的")).toBeInTheDocument();
  });

  test.each([
    // The success notice is a toast of the default kind, which is error.
    ["a restore that works reloads the list and reports it", false, [], [["已恢复到笔记栏", "error"]], 1],
    ["a failing restore keeps the confirmation open and shows the error", true, ["把「周报」恢复到笔记栏？"], [["磁盘只读", "error"]], 0],
  ])("%s", async (_label, fail, stillShown, toastsShown, restoredCalls) => {
    trash.entries = [entry("a", "周报"), entry("b", "草稿")];
    trash.failRestore = fail;
    const onRestored = vi.fn();
    render(<RecyclePanel onClose={() => {}} onRestored={onRestored} />);
    await vi.waitFor(() => expect(cards()).toHaveLength(2));
    fireEvent.contextMenu(document.querySelector('[data-recycle-entry="a"]')!);
    expect(screen.getByText("把「周报」恢复到笔记栏？")).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(document.querySelector("[data-recycle-restore]")!);
    });
    await vi.waitFor(() => expect(toasts.map((t) => [t.message, t.type])).toEqual(toastsShown));
    expect(onRestored).toHaveBeenCalledTimes(restoredCalls);
    for (const text of stillShown) expect(screen.getByText(text)).toBeInTheDocument();
    expect(cards().length).toBe(fail ? 2 : 1);
  });
});
