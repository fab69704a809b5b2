// The text of a failed todo command. A todos.json the host cannot parse fails
// every command that reads it (the file is left as it is for the user to repair):
// that gets a sentence naming the file instead of the JSON reader's English.

import { translate } from "../i18n/translate";
import { formatError, normalizeAppError } from "./errors";

export function formatTodoError(value: unknown): string {
  if (normalizeAppError(value)?.code === "json") {
    return translate("todo.fileDamaged", "待办文件 todos.json 已损坏，无法读取。它保持原样：修复或移走这个文件后，待办即可照常使用");
  }
  return formatError(value);
}
