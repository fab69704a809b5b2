// The window that runs this page, through the framework commands of the host.

import { invoke, listen } from "./core";

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}
export type ResizeDirection =
  | "East"
  | "North"
  | "NorthEast"
  | "NorthWest"
  | "South"
  | "SouthEast"
  | "SouthWest"
  | "West";

/** Files dropped on the window from outside, with the drop point in physical pixels of the view. */
export interface FileDrop {
  paths: string[];
  position: PhysicalPosition;
}

/** The event the host sends a window's pages when files are dropped on it. */
export const FILE_DROP_EVENT = "window://file-drop";

const op = <T = void>(action: string, args?: Record<string, unknown>) => invoke<T>(`window.${action}`, args);

export const currentWindow = {
  label: () => op<string>("label"),
  show: () => op("show"),
  hide: () => op("hide"),
  close: () => op("close"),
  minimize: () => op("minimize"),
  maximize: () => op("maximize"),
  toggleMaximize: () => op("toggle_maximize"),
  setFocus: () => op("set_focus"),
  setAlwaysOnTop: (value: boolean) => op("set_always_on_top", { value }),
  setPosition: (position: PhysicalPosition) => op("set_position", { x: position.x, y: position.y }),
  setSize: (size: PhysicalSize) => op("set_size", { width: size.width, height: size.height }),
  setTitle: (title: string) => op("set_title", { title }),
  startDragging: () => op("start_dragging"),
  startResizeDragging: (direction: ResizeDirection) => op("start_resize_dragging", { direction }),
  innerPosition: () => op<PhysicalPosition>("inner_position"),
  outerPosition: () => op<PhysicalPosition>("outer_position"),
  innerSize: () => op<PhysicalSize>("inner_size"),
  outerSize: () => op<PhysicalSize>("outer_size"),
  scaleFactor: () => op<number>("scale_factor"),
  isMaximized: () => op<boolean>("is_maximized"),
  isMinimized: () => op<boolean>("is_minimized"),
  isVisible: () => op<boolean>("is_visible"),
  isFocused: () => op<boolean>("is_focused"),
  title: () => op<string>("title"),
  currentMonitor: () => op<Monitor | null>("current_monitor"),
  primaryMonitor: () => op<Monitor | null>("primary_monitor"),
  availableMonitors: () => op<Monitor[]>("available_monitors"),
  monitorFromPoint: (x: number, y: number) => op<Monitor | null>("monitor_from_point", { x, y }),
  cursorPosition: () => op<{ x: number; y: number }>("cursor_position"),
  onFileDrop: (handler: (drop: FileDrop) => void) => listen<FileDrop>(FILE_DROP_EVENT, handler),
};
