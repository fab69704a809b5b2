// The DOM events of the interface. They stay within one window; changes from other
// windows arrive through the storage event instead.

export const SURFACE_ACTION_EVENT = "zindle-vellix:surface-action";
export const CLOSE_CARD_MENUS_EVENT = "zindle:close-card-menus";
export const TODO_SORT_CHANGED_EVENT = "zindle:todo-sort-changed";
export const TODO_GROUP_ORDER_CHANGED_EVENT = "zindle:todo-group-order-changed";
export const DRAG_ARM_EVENT = "zindle:drag-arm";
export const DRAG_DISARM_EVENT = "zindle:drag-disarm";

export type SurfaceAction = "close";

/** Asks the window's note or todo surface to act (only "close" exists). */
export function dispatchSurfaceAction(action: SurfaceAction): void {
  window.dispatchEvent(new CustomEvent(SURFACE_ACTION_EVENT, { detail: { action } }));
}

/** The action of a surface-action event, or undefined for any other detail. */
export function readSurfaceAction(event: Event): SurfaceAction | undefined {
  const detail = (event as CustomEvent<unknown>).detail as { action?: unknown } | null | undefined;
  return detail?.action === "close" ? "close" : undefined;
}

export function dispatchCloseCardMenus(): void {
  window.dispatchEvent(new CustomEvent(CLOSE_CARD_MENUS_EVENT));
}

export function dispatchTodoSortChanged(): void {
  window.dispatchEvent(new Event(TODO_SORT_CHANGED_EVENT));
}

export function dispatchTodoGroupOrderChanged(): void {
  window.dispatchEvent(new Event(TODO_GROUP_ORDER_CHANGED_EVENT));
}
