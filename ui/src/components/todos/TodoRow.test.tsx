import { render } from "@testing-library/react";
import { beforeAll, describe, expect, test } from "vitest";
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
