// The todo tile window: the todo list full size, without the filter bar, with
// the button that takes the tile off the screen. The tile's sort is read once
// and changes go back to the stored sort.

import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../bridge";
import { TodoPanel } from "../components/todos/TodoPanel";
import { readSurfaceAction, SURFACE_ACTION_EVENT } from "../lib/domEvents";
import { ViewFrame } from "./ViewFrame";

const close = () => void currentWindow.close().catch(() => undefined);

export function TodoTile() {
  const { t } = useTranslation();
  useEffect(() => {
    const onAction = (e: Event) => {
      if (readSurfaceAction(e) === "close") close();
    };
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    return () => window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
  }, []);
  return (
    <ViewFrame view="tile-todo">
      <div
        className="h-full"
        onMouseDown={(e) => {
          if (e.button === 0 && !(e.target as HTMLElement).closest("button, input, textarea, [data-todo-id], [data-group-chips]")) {
            void currentWindow.startDragging().catch(() => undefined);
          }
        }}
      >
        <TodoPanel inTile hideFilter />
      </div>
      <button
        type="button"
        data-todo-tile-unpin=""
        title={t("todo.unpin", { defaultValue: "取消钉屏" })}
        onClick={close}
        className="absolute right-2 bottom-2 flex h-8 w-8 items-center justify-center rounded-full bg-cloud text-ink-soft shadow"
      >
        ×
      </button>
    </ViewFrame>
  );
}
