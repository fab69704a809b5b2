import { describe, expect, test } from "vitest";
import { parseViewParams } from "./viewParams";

describe("parseViewParams", () => {
  test.each([
    { search: "", want: { view: "main" } },
    { search: "?view=settings", want: { view: "main" } },
    { search: "?view=notepad&noteId=n1", want: { view: "notepad", noteId: "n1" } },
    { search: "?view=notepad", want: { view: "notepad" } },
    { search: "?view=reminder&todoId=t", want: { view: "reminder" } },
    { search: "?view=reminder-picker&todoId=t1", want: { view: "reminder-picker", todoId: "t1" } },
    { search: "?view=tile&todo=1", want: { view: "tile", todo: true } },
    { search: "?view=tile&todo=true&noteId=n2", want: { view: "tile", noteId: "n2" } },
    { search: "?view=tile", want: { view: "tile" } },
    { search: "?view=tile&noteId=n3&edit=1", want: { view: "tile", noteId: "n3", edit: true } },
    { search: "?view=tile&noteId=n3&edit=true", want: { view: "tile", noteId: "n3" } },
    { search: "?view=calendar&date=2024-01-01", want: { view: "calendar" } },
    { search: "?view=todo-editor&date=2024-05-06&todoId=x", want: { view: "todo-editor", date: "2024-05-06", todoId: "x" } },
    { search: "?view=todo-editor&date=2026-03-01&endDate=2026-03-05", want: { view: "todo-editor", date: "2026-03-01", endDate: "2026-03-05" } },
    { search: "?view=todo-editor", want: { view: "todo-editor" } },
  ])("$search", ({ search, want }) => {
    expect(parseViewParams(search)).toEqual(want);
  });
});
