import { expect, test } from "vitest";
import { countVisibleChars } from "./charCount";

test.each([
  ["", 0],
  ["  \n\t ", 0],
  ["中文 text", 6],
  ["a\u00a0b\u3000c", 3],
  ["😀😀", 2],
  ["a\uD800b", 3],
])("%j has %i visible characters", (text, expected) => {
  expect(countVisibleChars(text)).toBe(expected);
});
