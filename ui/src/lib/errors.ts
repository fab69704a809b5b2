// Turns a rejected command into the one line of text shown to the user, in the
// current language. Every view shows command failures with it.

import { translate } from "../i18n/translate";

export interface NormalizedError {
  code?: string;
  message?: string;
  details: Record<string, string>;
}

/** The error fields of any non-null object; nothing for other values. */
export function normalizeAppError(value: unknown): NormalizedError | undefined {
  if (value === null || typeof value !== "object") return undefined;
  const v = value as Record<string, unknown>;
  const details: Record<string, string> = {};
  if (v.details !== null && typeof v.details === "object") {
    for (const [key, item] of Object.entries(v.details as Record<string, unknown>)) {
      if (typeof item === "string") details[key] = item;
    }
  }
  return {
    code: typeof v.code === "string" ? v.code : undefined,
    message: typeof v.message === "string" ? v.message : undefined,
    details,
  };
}

const SHORTCUT_FIELD_LABELS: Record<string, { key: string; fallback: string }> = {
  globalShortcut: { key: "settings.quickNoteShortcut", fallback: "呼出小窗快捷键" },
  toggleVisibilityShortcut: { key: "settings.visibilityShortcut", fallback: "显示/隐藏窗口快捷键" },
  focusTilesShortcut: { key: "settings.focusTilesShortcut", fallback: "调出磁贴与日历" },
};

const FIXED_TEXTS: Record<string, string> = {
  unsupportedFile: "只支持导入 .md / .txt 文件",
  categoryNameEmpty: "分类名不能为空",
  categoryNameInvalidChars: "分类名不能包含特殊字符",
  noteNotFound: "找不到该笔记",
  duplicateShortcut: "显示/隐藏窗口快捷键不能与呼出小窗快捷键重复",
  desktopConfig: "桌面配置更新失败",
  noPool: "便签窗口池尚未初始化",
};

const CATEGORY_TEXTS: Record<string, string> = {
  categoryNotFound: "分类「{{category}}」不存在",
  categoryAlreadyExists: "分类「{{category}}」已存在",
};

const KNOWN_CODES = new Set([...Object.keys(FIXED_TEXTS), ...Object.keys(CATEGORY_TEXTS), "unsupportedShortcut"]);

/** The interface's own text for a known error code, or undefined. */
export function textForCode(code: string | undefined, message: string | undefined, details: Record<string, string>) {
  if (code === undefined) return undefined;
  const fixed = FIXED_TEXTS[code];
  if (fixed !== undefined) return translate(`errors.${code}`, fixed);
  const category = CATEGORY_TEXTS[code];
  if (category !== undefined) {
    if (details.category !== undefined) return translate(`errors.${code}`, category, { category: details.category });
    return message ? message : undefined;
  }
  if (code === "unsupportedShortcut") {
    const label = details.field !== undefined ? SHORTCUT_FIELD_LABELS[details.field] : undefined;
    if (label) {
      return translate("errors.unsupportedShortcut", "{{field}} 配置无效", {
        field: translate(label.key, label.fallback),
      });
    }
    return translate("errors.unsupportedShortcutGeneric", "快捷键配置无效");
  }
  return undefined;
}

const CODED_STRING = /^([A-Za-z][A-Za-z0-9]*):\s+(.+)$/s;

function detailsFromMessage(code: string, message: string): Record<string, string> {
  const pattern = code === "categoryNotFound" ? /^分类「(.*)」不存在$/s : code === "categoryAlreadyExists" ? /^分类「(.*)」已存在$/s : null;
  const match = pattern?.exec(message);
  return match ? { category: match[1] } : {};
}

// The host's file-system failures end in "(os error N)" with the system's English text;
// the common ones get a sentence of the interface's own.
const OS_ERROR = /\(os error (\d+)\)\s*$/;
const OS_ERROR_TEXTS: Record<number, { key: string; fallback: string }> = {
  2: { key: "errors.os.notFound", fallback: "找不到文件或文件夹" },
  13: { key: "errors.os.permissionDenied", fallback: "没有权限访问这个文件或文件夹" },
  20: { key: "errors.os.notFolder", fallback: "这是一个文件，不是文件夹" },
  21: { key: "errors.os.isFolder", fallback: "这是一个文件夹，不是文件" },
  27: { key: "errors.os.fileTooLarge", fallback: "文件太大，无法打开" },
  28: { key: "errors.os.diskFull", fallback: "磁盘空间已满，请腾出空间后再试" },
  30: { key: "errors.os.readOnly", fallback: "这个位置是只读的，无法写入" },
  36: { key: "errors.os.nameTooLong", fallback: "名称或路径太长，请改短一些后再试" },
  95: { key: "errors.os.notSupported", fallback: "不支持这种文件或操作" },
  122: { key: "errors.os.quotaExceeded", fallback: "已超出磁盘配额，请腾出空间后再试" },
};

// The host's own text for a file that is not UTF-8 (a legacy code page such as GBK).
const NOT_UTF8 = "stream did not contain valid UTF-8";

function textForOsError(code: string | undefined, message: string | undefined): string | undefined {
  if (code !== "io" || message === undefined) return undefined;
  if (message === NOT_UTF8) return translate("errors.notUtf8", "这个文件不是 UTF-8 编码的文本，无法打开");
  const match = OS_ERROR.exec(message);
  const known = match ? OS_ERROR_TEXTS[Number(match[1])] : undefined;
  return known ? translate(known.key, known.fallback) : undefined;
}

/** Whether the host failed because the note it was asked for is not in the store's index. */
export function isNoteGoneError(value: unknown): boolean {
  return normalizeAppError(value)?.code === "noteNotFound";
}

/** Whether the host failed because a file or folder it named does not exist. */
export function isNotFoundError(value: unknown): boolean {
  const normalized = normalizeAppError(value);
  if (normalized?.code !== "io" || normalized.message === undefined) return false;
  return OS_ERROR.exec(normalized.message)?.[1] === "2";
}

/** The text to show for any rejected value. */
export function formatError(value: unknown): string {
  if (typeof value === "string") {
    const match = CODED_STRING.exec(value);
    if (!match || !KNOWN_CODES.has(match[1])) return value;
    const [, code, message] = match;
    return textForCode(code, message, detailsFromMessage(code, message)) ?? value;
  }
  const normalized = normalizeAppError(value);
  if (normalized) {
    const text =
      textForCode(normalized.code, normalized.message, normalized.details) ??
      textForOsError(normalized.code, normalized.message);
    if (text) return text;
    if (normalized.message) return normalized.message;
    const own = (value as { message?: unknown }).message;
    if (own !== undefined && own !== null && String(own) !== "") return String(own);
  }
  return translate("common.operationFailed", "操作失败");
}
