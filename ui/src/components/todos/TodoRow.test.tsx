import { fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, test, vi } from "vitest";
import type { TodoItem } from "../../lib/todoDates";
import { initI18n } from "../../i18n";
import { todo } from "../../test/todos";
import { TodoRow } from "./TodoRow";

beforeAll(async () => {
  await initI18n("zh-CN");
});

const noop = () => undefined;

describe("a todo row's reminder", () => {
  test("shows its time after the bell icon, with no emoji that a machine without an emoji font shows as a box", () => {
    const item = todo("r", { text: "喝水", remindAt: new Date(2026, 2, 5, 9, 30, 0).toISOString(), remindRepeat: "daily" });
    const { container } = render(
      <TodoRow
        row={{ todo: item, depth: 0, doneChildren: 0, children: 0, folded: false }}
        search=""
        striking={false}
        overdueActions={false}
        dragging={false}
        onToggleDone={noop}
        onSaveText={noop}
        onMenu={noop}
        onRowClick={noop}
        onFold={noop}
        onPress={noop}
        onAddToToday={noop}
        onDismissToday={noop}
      />,
    );
    const reminder = container.querySelector("[data-todo-reminder]")!;
    expect(reminder.querySelector("svg[data-bell-icon]")).not.toBeNull();
    expect(reminder.textContent?.trim()).toBe("03-05 09:30:00 · 每天");
  });
});

function Row({ item, onSaveText = noop }: { item: TodoItem; onSaveText?: (todo: TodoItem, text: string) => void }) {
  return (
    <TodoRow
      row={{ todo: item, depth: 0, doneChildren: 0, children: 0, folded: false }}
      search=""
      striking={false}
      overdueActions={false}
      dragging={false}
      onToggleDone={noop}
      onSaveText={onSaveText}
      onMenu={noop}
      onRowClick={noop}
      onFold={noop}
      onPress={noop}
      onAddToToday={noop}
      onDismissToday={noop}
    />
  );
}

describe("a todo row for keyboard and screen reader users", () => {
  test.each([
    [false, "open"],
    [true, "done"],
  ])("exposes its check box as checked=%s and names it by the todo's text (%s)", (done) => {
    render(<Row item={todo("c", { text: "买菜", done })} />);
    const box = screen.getByRole("checkbox", { name: "买菜" });
    expect(box).toHaveAttribute("aria-checked", String(done));
    expect(screen.queryByRole("checkbox", { name: "✓" })).toBeNull();
  });

  test.each(["F2", "Enter"])("edits the focused row's text on %s and gives the focus back after", (key) => {
    const saved = vi.fn();
    const { container } = render(<Row item={todo("e", { text: "旧" })} onSaveText={saved} />);
    const row = container.querySelector<HTMLElement>("[data-todo-id]")!;
    row.focus();
    fireEvent.keyDown(row, { key });
    const area = screen.getByRole("textbox");
    expect(area).toHaveValue("旧");
    fireEvent.change(area, { target: { value: "新" } });
    fireEvent.keyDown(area, { key: "Enter" });
    expect(saved).toHaveBeenCalledWith(expect.objectContaining({ id: "e" }), "新");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(row).toHaveFocus();
  });

  test("Enter on the check box does not start an edit, and Escape leaves the text as it was", () => {
    const saved = vi.fn();
    const { container } = render(<Row item={todo("k", { text: "旧" })} onSaveText={saved} />);
    fireEvent.keyDown(screen.getByRole("checkbox"), { key: "Enter" });
    expect(screen.queryByRole("textbox")).toBeNull();
    const row = container.querySelector<HTMLElement>("[data-todo-id]")!;
    fireEvent.keyDown(row, { key: "F2" });
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "新" } });
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Escape" });
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(saved).not.toHaveBeenCalled();
  });
});

test("the tooltip writes a creation in the year 50 with a four-digit year", () => {
  const created = new Date(0);
  created.setFullYear(50, 5, 1);
  created.setHours(8, 5, 0, 0);
  const { container } = render(<Row item={todo("old", { text: "古", createdAt: created.toISOString() })} />);
  expect(container.querySelector("[data-todo-id]")?.getAttribute("title")).toBe("古\n创建于 0050-06-01 08:05");
});
