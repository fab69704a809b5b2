// Clipboard text, dialogs, notifications and the opener, through the host.

import { invoke } from "./core";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const clipboard = {
  readText: () => invoke<string | null>("clipboard.read_text"),
  writeText: (text: string) => invoke<void>("clipboard.write_text", { text }),
};

/** A dialog's title and button labels in the interface's language (the host's own otherwise). */
export type DialogTexts = {
  title?: string;
  /** Open, Save, OK or Yes. */
  acceptLabel?: string;
  /** Cancel or No. */
  cancelLabel?: string;
};

export const dialog = {
  /** The chosen path (a list with `multiple`), or null when cancelled. */
  open: (options: DialogTexts & { defaultPath?: string; directory?: boolean; multiple?: boolean; filters?: DialogFilter[] }) =>
    invoke<string | string[] | null>("dialog.open", options),
  save: (options: DialogTexts & { defaultPath?: string; filters?: DialogFilter[] }) =>
    invoke<string | null>("dialog.save", options),
  message: (options: DialogTexts & { message: string; kind?: "info" | "warning" | "error"; buttons?: "ok" | "okCancel" | "yesNo" }) =>
    invoke<boolean>("dialog.message", options),
};

export const notification = {
  isPermissionGranted: () => invoke<boolean>("notification.is_permission_granted"),
  requestPermission: () => invoke<string>("notification.request_permission"),
  notify: (title: string, body?: string) => invoke<void>("notification.notify", { title, body: body ?? "" }),
};

/** The framework's path service. */
export const paths = {
  desktopDir: () => invoke<string>("path.desktop_dir"),
};

export const opener = {
  openUrl: (url: string) => invoke<void>("opener.open_url", { url }),
  revealItemInDir: (path: string) => invoke<void>("opener.reveal_item_in_dir", { path }),
};
