// The file dialogs of the interface: the host's dialogs, titled and labelled in the
// interface's language (the toolkit's own labels follow the system's language).

import { dialog, type DialogFilter } from "../bridge";
import { translate } from "../i18n";

const cancelLabel = () => translate("common.cancel", "取消");

function firstPath(picked: string | string[] | null): string | null {
  return Array.isArray(picked) ? (picked[0] ?? null) : (picked ?? null);
}

/** The folder the user picks (the data folder), or null when the dialog is cancelled. */
export const pickFolder = () =>
  dialog
    .open({
      title: translate("fileDialog.folderTitle", "选择文件夹"),
      acceptLabel: translate("fileDialog.choose", "选择"),
      cancelLabel: cancelLabel(),
      directory: true,
      multiple: false,
    })
    .then(firstPath);

/** One note file to import, or null when the dialog is cancelled. */
export const pickNoteFile = (filters: DialogFilter[]) =>
  dialog
    .open({
      title: translate("fileDialog.importTitle", "导入笔记"),
      acceptLabel: translate("fileDialog.open", "打开"),
      cancelLabel: cancelLabel(),
      multiple: false,
      directory: false,
      filters,
    })
    .then(firstPath);

/** Where a note is exported to, or null when the dialog is cancelled. */
export const pickExportPath = (defaultPath: string, filters: DialogFilter[]) =>
  dialog.save({
    title: translate("fileDialog.exportTitle", "导出笔记"),
    acceptLabel: translate("fileDialog.save", "保存"),
    cancelLabel: cancelLabel(),
    defaultPath,
    filters,
  });

/** One picture to become the avatar, or null when the dialog is cancelled. */
export const pickAvatarFile = () =>
  dialog
    .open({
      title: translate("fileDialog.avatarTitle", "选择头像"),
      acceptLabel: translate("fileDialog.open", "打开"),
      cancelLabel: cancelLabel(),
      multiple: false,
      directory: false,
      filters: [
        {
          name: translate("fileDialog.pictures", "图片"),
          extensions: ["png", "jpg", "jpeg", "webp", "gif", "bmp", "heic", "heif", "avif"],
        },
      ],
    })
    .then(firstPath);
