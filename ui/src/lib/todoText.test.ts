import { describe, expect, test } from "vitest";
import { htmlToTodoLines, todoTextFromSelection } from "./todoText";

describe("todo texts", () => {
  test("htmlToTodoLines keeps 50 non-empty lines of at most 60 characters", () => {
    const long = "x".repeat(70);
    const html = `<p>  first   line </p><p></p><p>${long}</p>` + Array.from({ length: 60 }, (_, i) => `<div>l${i}</div>`).join("");
    const lines = htmlToTodoLines(html);
    expect(lines.slice(0, 3)).toEqual(["first line", "x".repeat(60), "l0"]);
    expect(lines).toHaveLength(50);
  });

  test.each([
    ["  a\u00a0\u200b b\n\tc  ", "a b c"],
    ["\u200b\ufeff ", ""],
    ["汉".repeat(70), "汉".repeat(60)],
  ])("todoTextFromSelection %j", (text, expected) => {
    expect(todoTextFromSelection(text)).toBe(expected);
  });
});
