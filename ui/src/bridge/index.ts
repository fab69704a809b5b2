// The host bridge of every page: invoke, listen, emit (core.ts), the current window
// (window.ts) and the plug-in calls (plugins.ts). Every call to the host goes
// through here.

export * from "./core";
export { currentWindow, type FileDrop, type Monitor, type PhysicalPosition, type PhysicalSize, type ResizeDirection } from "./window";
export { clipboard, dialog, notification, opener, paths } from "./plugins";
export type { DialogFilter, DialogTexts } from "./plugins";
