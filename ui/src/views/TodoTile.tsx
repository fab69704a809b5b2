// The todo tile window: the todo list full size, without the filter bar, with the
// tile's buttons (layer, take it off the screen). The tile's sort is read once and
// changes go back to the stored sort.

import { useEffect, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { currentWindow } from "../bridge";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileLayerMenu } from "../components/surfaces/TileLayerMenu";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { TodoPanel } from "../components/todos/TodoPanel";
import { readSurfaceAction, SURFACE_ACTION_EVENT } from "../lib/domEvents";
import { ViewFrame } from "./ViewFrame";

const close = () => void currentWindow.close().catch(() => undefined);

export function TodoTile() {
  const { t } = useTranslation();
  const dragIntent = useTileDragIntent(true);
  useEffect(() => {
    const onAction = (e: Event) => {
      if (readSurfaceAction(e) === "close") close();
    };
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    return () => window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
  }, []);

  const onMouseDown = (e: MouseEvent) => {
    if (!(e.target as HTMLElement).closest("button, input, textarea, [data-todo-id], [data-group-chips]")) dragIntent.onMouseDown(e);
  };
  return (
    <ViewFrame view="tile-todo">
      <div className="h-full" data-surface-mode="tile" data-context-menu="tile" onMouseDown={onMouseDown}>
        <TodoPanel inTile hideFilter headerEnd={<span className="ml-1 flex items-center"><TileLayerMenu layerKey="todo" /></span>} />
      </div>
      <button
        type="button"
        data-todo-tile-unpin=""
        title={t("tile.unpin", { defaultValue: "取消钉屏" })}
        onClick={close}
        className="absolute right-2 bottom-2 flex h-8 w-8 items-center justify-center rounded-full bg-cloud text-ink-soft shadow"
      >
        ×
      </button>
      <SurfaceResizeHandles />
    </ViewFrame>
  );
}
