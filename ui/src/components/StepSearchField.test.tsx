import { fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import { StepSearchField } from "./StepSearchField";

beforeAll(async () => {
  await initI18n("zh-CN");
});

const field = (position: number, count: number) => {
  const on = { onChange: vi.fn(), onStep: vi.fn(), onClose: vi.fn() };
  render(<StepSearchField dataAttr="data-probe" value="周" placeholder="搜索" position={position} count={count} {...on} />);
  return on;
};

describe("StepSearchField", () => {
  test.each([
    [0, 0, "0", false],
    [0, 1, "1/1", false],
    [6, 5, "2/5", true],
  ])("position %i of %i reads %s", (position, count, counter, steps) => {
    field(position, count);
    expect(document.querySelector("[data-search-count]")).toHaveTextContent(counter);
    expect(screen.queryByTitle("下一个") !== null).toBe(steps);
  });

  test("steps both ways, and clearing empties the text and closes the field", () => {
    const on = field(1, 3);
    fireEvent.click(screen.getByTitle("上一个"));
    fireEvent.click(screen.getByTitle("下一个"));
    expect(on.onStep.mock.calls).toEqual([[-1], [1]]);
    fireEvent.click(screen.getByTitle("清空搜索"));
    expect(on.onChange).toHaveBeenCalledWith("");
    expect(on.onClose).toHaveBeenCalledTimes(1);
  });
});
