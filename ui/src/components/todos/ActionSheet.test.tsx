import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { ActionSheet, SHEET_ICONS, SheetItem } from "./ActionSheet";

describe("a todo sheet from the keyboard", () => {
  test("is a menu that takes the focus, moves it with the arrows, closes on Escape and gives the focus back", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const onClose = vi.fn();
    const { unmount } = render(
      <ActionSheet attribute="data-test-sheet" title="移动到分类…" columns={3} onClose={onClose}>
        <SheetItem attribute="data-test-item" action="a" icon={SHEET_ICONS.pin} label="置顶" onClick={() => {}} />
        <SheetItem attribute="data-test-item" action="b" icon={SHEET_ICONS.delete} label="删除待办" onClick={() => {}} />
      </ActionSheet>,
    );
    const items = screen.getAllByRole("menuitem");
    expect(screen.getByRole("menu", { name: "移动到分类…" })).toBeInTheDocument();
    expect(items.map((i) => i.textContent)).toEqual(["置顶", "删除待办"]);
    expect(items[0]).toHaveFocus();
    fireEvent.keyDown(items[0], { key: "ArrowRight" });
    expect(items[1]).toHaveFocus();
    fireEvent.keyDown(items[1], { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    expect(opener).toHaveFocus();
    opener.remove();
  });
});
