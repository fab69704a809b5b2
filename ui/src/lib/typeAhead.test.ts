import { afterEach, describe, expect, test } from "vitest";
import { catchTypeAhead, isCatchingFor, takeTypeAhead } from "./typeAhead";

const typeInto = (text: string) => {
  const field = document.activeElement as HTMLInputElement;
  field.value += text;
};

afterEach(() => {
  takeTypeAhead();
});

describe("type-ahead of new notes", () => {
  test("a newer choice keeps what was typed for the earlier one, and each ticket gives only its own keys", () => {
    const first = catchTypeAhead();
    typeInto("一号");
    const second = catchTypeAhead();
    typeInto("二号");
    expect(isCatchingFor(first)).toBe(false);
    expect(isCatchingFor(second)).toBe(true);
    expect(takeTypeAhead(first)).toBe("一号");
    expect(takeTypeAhead(first)).toBe("");
    expect(takeTypeAhead(second)).toBe("二号");
    expect(document.activeElement).toBe(document.body);
  });

  test("the current ticket's keys are what the field holds when they are taken", () => {
    const only = catchTypeAhead();
    typeInto("abc");
    typeInto("d");
    expect(takeTypeAhead()).toBe("abcd");
    expect(isCatchingFor(only)).toBe(false);
  });
});
