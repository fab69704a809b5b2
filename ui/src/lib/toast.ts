// The window's one toast channel: showToast posts, every mounted Toaster receives.

export type ToastType = "error" | "warning" | "info";

export interface ToastOptions {
  center?: boolean;
  duration?: number;
}

export interface Toast extends ToastOptions {
  id: number;
  message: string;
  type: ToastType;
}

type Sink = (toast: Toast) => void;

let nextId = 0;
const sinks = new Set<Sink>();

export function showToast(message: string, type: ToastType = "error", options: ToastOptions = {}): void {
  const toast: Toast = { id: nextId++, message, type, ...options };
  for (const sink of sinks) sink(toast);
}

export function subscribeToasts(sink: Sink): () => void {
  sinks.add(sink);
  return () => {
    sinks.delete(sink);
  };
}

export const MAX_TOASTS = 5;
export const DEFAULT_TOAST_MS = 5000;
export const TOAST_LEAVE_MS = 200;

/** The kept toasts after a new one: the last four and the new one. */
export function appendToast(kept: readonly Toast[], toast: Toast): Toast[] {
  return [...kept.slice(-(MAX_TOASTS - 1)), toast];
}
