import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import { filterNotes } from "../../lib/noteFilter";
import { groupNotesByCategory } from "../../lib/noteTree";
import type { NoteMetadata } from "../../lib/noteTypes";
import { note } from "../../test/notes";
import { useNoteListUi } from "../../hooks/useNoteListUi";
import { Sidebar, type SidebarProps } from "./Sidebar";

beforeAll(async () => {
  await initI18n("zh-CN");
});

function setup(
  notes: NoteMetadata[],
  categories: string[],
  query = "",
  collapsed: string[] = [],
  overrides: Partial<SidebarProps> = {},
) {
  const hook = renderHook(() => useNoteListUi());
  act(() => {
    hook.result.current.setQuery(query);
    hook.result.current.setSearchOpen(query !== "");
    hook.result.current.collapseCategories(collapsed);
  });
  const onSelectNote = vi.fn();
  const props = (): SidebarProps => {
    const ui = hook.result.current;
    const matching = filterNotes(notes, ui.query);
    return {
      ui,
      groups: groupNotesByCategory(matching, categories, ui.sortMode, ui.sortReversed, ui.categoryOrder),
      matching,
      externalFiles: [],
      openId: null,
      loading: false,
      menuNoteId: null,
      renaming: null,
      onNewNote: vi.fn(),
      onSelectNote,
      onSelectExternal: vi.fn(),
      onRemoveExternal: vi.fn(),
      onNoteMenu: vi.fn(),
      onCategoryMenu: vi.fn(),
      onCreateCategory: vi.fn(async () => true),
      onRenameCommit: vi.fn(async () => true),
      onRenameCancel: vi.fn(),
      onDropNote: vi.fn(),
      onReorderCategories: vi.fn(),
      onCloseSearch: vi.fn(),
      ...overrides,
    };
  };
  const view = render(<Sidebar {...props()} />);
  const rerender = () => view.rerender(<Sidebar {...props()} />);
  return { hook, rerender, onSelectNote };
}

const visibleRows = () =>
  Array.from(document.querySelectorAll<HTMLElement>("[data-note-id]"))
    .filter((el) => !el.closest('[class*="grid-rows-[0fr]"]'))
    .map((el) => el.getAttribute("data-note-id"));

describe("Sidebar", () => {
  test.each([
    ["no notes at all", [], [], "", "还没有笔记"],
    ["a query without matches", [note("a", { title: "周报" })], [], "月报", "没有匹配的笔记"],
  ])("%s says so", (_label, notes, categories, query, text) => {
    setup(notes, categories, query);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  test.each([
    ["collapsed blocks hide their notes", "", ["工作"], ["n"]],
    ["a query opens collapsed blocks that hold matches", "报", ["工作"], ["w", "n"]],
    ["expanded blocks show their notes", "", [], ["w", "n"]],
  ])("%s", (_label, query, collapsed, rows) => {
    setup(
      [note("w", { title: "周报", category: "工作" }), note("n", { title: "日报" })],
      ["工作", "空的"],
      query,
      collapsed,
    );
    expect(visibleRows()).toEqual(rows);
    expect(document.querySelector('[data-category-block="空的"]')).toHaveTextContent("空文件夹");
  });

  test.each([
    ["some notes without a category", [note("w", { category: "工作" }), note("n")]],
    ["every note in a category", [note("w", { category: "工作" })]],
  ])("the uncategorized drop zone is there with %s", (_label, notes) => {
    setup(notes, ["工作"]);
    const zones = document.querySelectorAll('[data-note-drop=""]');
    expect(zones).toHaveLength(1);
    expect(document.querySelector('[data-note-list]')!.lastElementChild).toBe(zones[0]);
  });

  test("a long press starts the selection; select all and cancel all work on the matching notes", async () => {
    vi.useFakeTimers();
    try {
      const { hook, rerender, onSelectNote } = setup([note("a"), note("b")], []);
      const row = document.querySelector('[data-note-id="a"] [role="button"]')!;
      fireEvent.pointerDown(row, { button: 0, pointerId: 1, pointerType: "mouse", clientX: 10, clientY: 10 });
      act(() => vi.advanceTimersByTime(480));
      fireEvent.pointerUp(window, { pointerId: 1 });
      fireEvent.click(row);
      expect(hook.result.current.selection).toEqual(["a"]);
      expect(onSelectNote).not.toHaveBeenCalled();
      rerender();
      fireEvent.click(screen.getByText("全选"));
      expect(hook.result.current.selection).toEqual(["a", "b"]);
      rerender();
      fireEvent.click(screen.getByText("取消全选"));
      expect(hook.result.current.selection).toEqual([]);
      rerender();
      expect(screen.getByText("已选择 0 项")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  test("a press released after the long-press time starts the selection though the page had no time to run its timer", () => {
    vi.useFakeTimers();
    try {
      const { hook, onSelectNote } = setup([note("a")], []);
      const row = document.querySelector('[data-note-id="a"] [role="button"]')!;
      fireEvent.pointerDown(row, { button: 0, pointerId: 1, pointerType: "mouse", clientX: 10, clientY: 10 });
      // The release comes 600 ms later, before the busy page ran the timer.
      vi.setSystemTime(Date.now() + 600);
      fireEvent.pointerUp(window, { pointerId: 1 });
      fireEvent.click(row);
      expect(hook.result.current.selection).toEqual(["a"]);
      expect(onSelectNote).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  test("a press released before the long-press time is an ordinary click", () => {
    vi.useFakeTimers();
    try {
      const { hook, onSelectNote } = setup([note("a")], []);
      const row = document.querySelector('[data-note-id="a"] [role="button"]')!;
      fireEvent.pointerDown(row, { button: 0, pointerId: 1, pointerType: "mouse" });
      act(() => vi.advanceTimersByTime(300));
      fireEvent.pointerUp(window, { pointerId: 1 });
      fireEvent.click(row);
      act(() => vi.advanceTimersByTime(500));
      expect(hook.result.current.selection).toBe(null);
      expect(onSelectNote).toHaveBeenCalledWith("a");
    } finally {
      vi.useRealTimers();
    }
  });

  test.each([
    ["Enter, then leaving the field", async (user: ReturnType<typeof userEvent.setup>) => {
      await user.keyboard("{Enter}");
      await user.click(document.body);
    }],
    ["the toolbar button while the field holds text", async (user: ReturnType<typeof userEvent.setup>) => {
      await user.click(document.querySelector("[data-new-category]")!);
    }],
  ])("a new category committed with %s is created once", async (_label, commit) => {
    let finish: (ok: boolean) => void = () => {};
    const onCreateCategory = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
    setup([], [], "", [], { onCreateCategory });
    const user = userEvent.setup();
    await user.click(document.querySelector("[data-new-category]")!);
    await user.type(document.querySelector("[data-new-category-input]")!, " 工作 ");
    await commit(user);
    await act(async () => finish(true));
    expect(onCreateCategory.mock.calls).toEqual([["工作"]]);
  });
});

describe("a long note list", () => {
  // jsdom lays nothing out: the list's box follows the scroll position as a browser's would.
  const scrolledListBox = () =>
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const scroller = this.closest<HTMLElement>("[data-note-scroll]");
      const top = this.hasAttribute("data-note-list") && scroller ? -scroller.scrollTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) };
    });
  const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
  const notes = Array.from({ length: 4000 }, (_, i) =>
    note(`n${i}`, {
      updatedAt: new Date(Date.UTC(2026, 0, 1) - i * 1000).toISOString(),
      category: i % 4 === 0 ? "归档" : "",
    }),
  );

  test("renders the rows near the viewport only, the ones scrolled to, and none of a collapsed category", async () => {
    const box = scrolledListBox();
    try {
      const { hook } = setup(notes, ["归档"], "", ["归档"]);
      const ui = hook.result.current;
      const order = groupNotesByCategory(notes, ["归档"], ui.sortMode, ui.sortReversed, ui.categoryOrder)
        .find((g) => g.category === "")!
        .entries.map((e) => e.note.id);
      const rendered = () => new Set(visibleRows());
      expect(rendered().has(order[0])).toBe(true);
      expect(rendered().size).toBeLessThan(150);
      expect(document.querySelector('[data-category-block="归档"] [data-note-id]')).toBeNull();

      const scroller = document.querySelector<HTMLElement>("[data-note-scroll]")!;
      const far = order[2000];
      scroller.scrollTop = 2000 * 58;
      fireEvent.scroll(scroller);
      await frame();
      expect(rendered().has(far)).toBe(true);
      expect(rendered().has(order[0])).toBe(false);
      expect(rendered().size).toBeLessThan(150);
      expect(screen.getAllByText(far).length).toBeGreaterThan(0);
    } finally {
      box.mockRestore();
    }
  });
});
