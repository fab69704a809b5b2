// The todo tile window: the todo list full size, without the filter bar, with the
// tile's buttons (fold into a capsule, layer, take it off the screen). The tile's
// sort is read once and changes go back to the stored sort. A save hand-off (a quit,
// the session's end) stores a todo text still being edited in place before it answers.

import { useEffect, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { updateInstallPrepareReport } from "../api/commands";
import { currentWindow, listen } from "../bridge";
import { SurfaceResizeHandles } from "../components/surfaces/SurfaceResizeHandles";
import { TileCapsule } from "../components/surfaces/TileCapsule";
import { TileLayerMenu } from "../components/surfaces/TileLayerMenu";
import { useCapsuleFold } from "../components/surfaces/useCapsuleFold";
import { useTileDragIntent } from "../components/surfaces/useTileDragIntent";
import { TodoPanel } from "../components/todos/TodoPanel";
import { readSurfaceAction, SURFACE_ACTION_EVENT } from "../lib/domEvents";
import { formatError } from "../lib/errors";
import { commitOpenEdits } from "../session/openEdits";
import { ViewFrame } from "./ViewFrame";

const close = () => void currentWindow.close().catch(() => undefined);

function TodoIcon() {
  return (
    <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <rect x="4" y="4" width="16" height="16" rx="3" />
      <path d="M8.5 12.5l2.5 2.5 4.5-5" />
    </svg>
  );
}

export function TodoTile() {
  const { t } = useTranslation();
  const capsule = useCapsuleFold();
  const dragIntent = useTileDragIntent(true);
  useEffect(() => {
    const onAction = (e: Event) => {
      if (readSurfaceAction(e) === "close") close();
    };
    window.addEventListener(SURFACE_ACTION_EVENT, onAction);
    return () => window.removeEventListener(SURFACE_ACTION_EVENT, onAction);
  }, []);
  useEffect(() => {
    const stop = listen<{ requestId: string }>("update://prepare-install", async (payload) => {
      const failure = await commitOpenEdits();
      await updateInstallPrepareReport(payload?.requestId, "tile-todo", failure ? "failed" : "ready", failure ? formatError(failure) : undefined).catch(
        () => undefined,
      );
    }).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, []);

  if (capsule.folded) {
    return (
      <div className="h-full w-full" data-view="tile-todo">
        <TileCapsule title={t("todo.title", { defaultValue: "待办" })} edge={capsule.edge} onExpand={() => void capsule.unfold()} icon={<TodoIcon />} />
      </div>
    );
  }
  const onMouseDown = (e: MouseEvent) => {
    if (!(e.target as HTMLElement).closest("button, input, textarea, [data-todo-id], [data-group-chips]")) dragIntent.onMouseDown(e);
  };
  return (
    <ViewFrame view="tile-todo">
      <div className="h-full" data-surface-mode="tile" data-context-menu="tile" onMouseDown={onMouseDown}>
        <TodoPanel
          inTile
          hideFilter
          headerEnd={
            <span className="ml-1 flex items-center gap-0.5">
              <button
                type="button"
                title={t("tile.capsuleCollapse", { defaultValue: "收成胶囊" })}
                aria-label={t("tile.capsuleCollapse", { defaultValue: "收成胶囊" })}
                data-todo-tile-capsule="true"
                className="flex h-6 w-6 items-center justify-center rounded-full text-ink-soft hover:bg-paper-deep/60"
                onClick={() => void capsule.fold()}
              >
                <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" aria-hidden>
                  <path d="M5 12h14" />
                </svg>
              </button>
              <TileLayerMenu layerKey="todo" />
            </span>
          }
        />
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
      <SurfaceResizeHandles disabled={capsule.busy} />
    </ViewFrame>
  );
}
