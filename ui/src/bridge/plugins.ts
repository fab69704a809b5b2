// Clipboard text, dialogs, notifications and the opener, through the host.

import { invoke } from "./index";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const clipboard = {
  readText: () => invoke<string | null>("clipboard.read_text"),
  writeText: (text: string) => invoke<void>("clipboard.write_text", { text }),
};

export const dialog = {
  /** The chosen path (a list with `multiple`), or null when cancelled. */
  open: (options: { title?: string; defaultPath?: string; directory?: boolean; multiple?: boolean; filters?: DialogFilter[] }) =>
    invoke<string | string[] | null>("dialog.open", options),
  save: (options: { title?: string; defaultPath?: string; filters?: DialogFilter[] }) =>
    invoke<string | null>("dialog.save", options),
  message: (options: { title?: string; message: string; kind?: "info" | "warning" | "error"; buttons?: "ok" | "okCancel" | "yesNo" }) =>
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
