// Todo texts made from notes and selections.

import { htmlToPlainText } from "./plainText";

const firstChars = (text: string, n: number) => Array.from(text).slice(0, n).join("");

/** Up to 50 todo texts from a note's lines, each at most 60 characters. */
export function htmlToTodoLines(html: string): string[] {
  return htmlToPlainText(html)
    .split("\n")
    .map((line) => line.replace(/\s+/g, " ").trim())
    .filter((line) => line !== "")
    .slice(0, 50)
    .map((line) => firstChars(line, 60));
}

/** A selection's text as one todo text (blanks collapsed, at most 60 characters); "" when nothing is left. */
export function todoTextFromSelection(text: string): string {
  return firstChars(text.replace(/[\s\u00a0\u200b-\u200d\ufeff]+/g, " ").trim(), 60);
}
