// The text of a failed settings read or save. A config.json the host cannot read as
// settings (damaged, or missing one of the keys every settings file holds) fails
// config_get and config_save and is left as it is for the user to repair: that gets
// a sentence naming the file, saying the windows go on with the default settings,
// instead of the JSON reader's English.

import { translate } from "../i18n/translate";
import { formatError, normalizeAppError } from "./errors";

export function formatSettingsError(value: unknown): string {
  if (normalizeAppError(value)?.code === "json") {
    return translate(
      "settings.fileDamaged",
      "设置文件 config.json 已损坏，无法读取，现按默认设置运行。它保持原样：修复或移走这个文件后，设置即可照常使用",
    );
  }
  return formatError(value);
}
