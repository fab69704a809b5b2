// A note row's press in the note list: a click opens the note (or toggles it in
// the multi-selection), a long press starts the multi-selection, and a press that
// moves drags the note between and within categories, with the drop's place shown
// as the row's indicator and the category it would land in as the hot one.

import { useCallback, useEffect, useRef, useState, type MouseEvent, type PointerEvent, type RefObject } from "react";
import { heldLong, longPressDelay } from "../../hooks/useLongPress";
import { beginReorderDrag, type ReorderDrag } from "../../lib/reorder";

export interface DropTarget {
  category: string;
  anchor: string | null;
  after: boolean;
}

const DRAG_START_PX = 5;

interface NotePress {
  id: string;
  x: number;
  y: number;
  moved: boolean;
  startedSelection: boolean;
  at: number; // the press's time stamp
  pointerType: string;
  drag: ReorderDrag | undefined;
  pointerId: number;
  /** The pointer's last position during the drag. */
  lastX: number;
  lastY: number;
}

/** What the press handlers reach of the list's props (read when they run). */
export interface NoteDragCallbacks {
  selection: readonly string[] | null;
  scrollContainer: () => HTMLElement | null;
  onSelectNote(id: string): void;
  onToggleSelected(id: string): void;
  onStartSelection(id: string): void;
  onEndSelection(): void;
  onNoteMenu(event: MouseEvent, id: string): void;
  onDropNote(id: string, target: DropTarget): void;
}

export function useNoteDrag(listRef: RefObject<HTMLDivElement | null>, callbacks: NoteDragCallbacks) {
  const props = useRef(callbacks);
  props.current = callbacks;
  const press = useRef<NotePress | null>(null);
  const longPress = useRef<ReturnType<typeof setTimeout> | null>(null);
  const swallowNextClick = useRef(false);
  const dropTarget = useRef<DropTarget | null>(null);
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [indicator, setIndicator] = useState<{ id: string; after: boolean } | null>(null);
  const [hotCategory, setHotCategory] = useState<string | null>(null);

  const cancelLongPress = () => {
    if (longPress.current !== null) clearTimeout(longPress.current);
    longPress.current = null;
  };

  // The press held long without moving starts the selection, and the click it ends in is swallowed.
  const startSelection = useCallback((p: NotePress) => {
    if (longPress.current !== null) clearTimeout(longPress.current);
    longPress.current = null;
    p.startedSelection = true;
    swallowNextClick.current = true;
    props.current.onStartSelection(p.id);
  }, []);

  const endNoteDrag = useCallback((commit: boolean) => {
    const p = press.current;
    press.current = null;
    cancelLongPress();
    if (!p) return;
    p.drag?.destroy();
    document.body.style.removeProperty("user-select");
    const target = dropTarget.current;
    dropTarget.current = null;
    setDraggedId(null);
    setIndicator(null);
    setHotCategory(null);
    if (p.moved) {
      swallowNextClick.current = true;
      if (commit && target) props.current.onDropNote(p.id, target);
    }
  }, []);

  const onMove = useCallback(
    (event: globalThis.PointerEvent) => {
      const p = press.current;
      if (!p || event.pointerId !== p.pointerId) return;
      if (!p.moved) {
        if (Math.abs(event.clientX - p.x) < DRAG_START_PX && Math.abs(event.clientY - p.y) < DRAG_START_PX) return;
        p.moved = true;
        cancelLongPress();
        if (p.startedSelection) props.current.onEndSelection();
        document.body.style.userSelect = "none";
        setDraggedId(p.id);
        const list = listRef.current;
        if (list) {
          p.drag = beginReorderDrag({
            container: list,
            sourceId: p.id,
            pointerX: event.clientX,
            pointerY: event.clientY,
            groupOf: (item) => item.getAttribute("data-note-category"),
            scrollContainer: props.current.scrollContainer() ?? undefined,
          });
        }
      }
      p.lastX = event.clientX;
      p.lastY = event.clientY;
      showDrop(dropAt(event.clientX, event.clientY, p.drag?.update(event.clientX, event.clientY)));
    },
    [listRef],
  );

  const showDrop = (next: ReturnType<typeof dropAt>) => {
    setHotCategory(next.hot);
    setIndicator(next.indicator);
    dropTarget.current = next.target;
  };

  // The list drew rows in or out during the drag (it scrolled, or its notes
  // changed): the drag measures them, and the drop follows what is on screen now.
  const remeasure = useCallback(() => {
    const p = press.current;
    if (!p?.moved || !p.drag) return;
    showDrop(dropAt(p.lastX, p.lastY, p.drag.remeasure()));
  }, []);

  useEffect(() => {
    const up = (e: globalThis.PointerEvent) => {
      const p = press.current;
      if (!p || e.pointerId !== p.pointerId) return;
      // A busy page may not have run the long press's timer although it was held long enough.
      if (longPress.current !== null && !p.moved && heldLong(p.at, e.timeStamp, p.pointerType)) startSelection(p);
      endNoteDrag(true);
    };
    const cancel = (e: globalThis.PointerEvent) => {
      if (press.current && e.pointerId === press.current.pointerId) endNoteDrag(false);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
      endNoteDrag(false);
    };
  }, [onMove, endNoteDrag, startSelection]);

  const onRowPointerDown = useCallback((event: PointerEvent<HTMLDivElement>, id: string) => {
    if (event.button !== 0) return;
    swallowNextClick.current = false;
    const p: NotePress = {
      id,
      x: event.clientX,
      y: event.clientY,
      moved: false,
      startedSelection: false,
      at: event.timeStamp,
      pointerType: event.pointerType,
      drag: undefined,
      pointerId: event.pointerId,
      lastX: event.clientX,
      lastY: event.clientY,
    };
    press.current = p;
    cancelLongPress();
    if (props.current.selection === null) {
      longPress.current = setTimeout(() => {
        longPress.current = null;
        if (press.current === p && !p.moved) startSelection(p);
      }, longPressDelay(event.pointerType));
    }
    const row = event.currentTarget;
    row.addEventListener("pointerleave", () => cancelLongPress(), { once: true });
  }, [startSelection]);

  const onRowClick = useCallback((event: MouseEvent<HTMLDivElement>, id: string) => {
    if (swallowNextClick.current) {
      swallowNextClick.current = false;
      event.preventDefault();
      return;
    }
    if (props.current.selection !== null) props.current.onToggleSelected(id);
    else props.current.onSelectNote(id);
  }, []);

  const onRowMenu = useCallback((event: MouseEvent<HTMLDivElement>, id: string) => {
    event.preventDefault();
    event.stopPropagation();
    props.current.onNoteMenu(event, id);
  }, []);

  return { draggedId, indicator, hotCategory, remeasure, onRowPointerDown, onRowClick, onRowMenu };
}

/** Where a dragged note would land with the pointer here: the row or block under it. */
function dropAt(x: number, y: number, reorderTarget: { id: string; after: boolean } | null | undefined) {
  const under = document.elementFromPoint(x, y);
  const row = under?.closest<HTMLElement>("[data-note-id]") ?? null;
  const zone = under?.closest<HTMLElement>("[data-note-drop]") ?? null;
  const category = row?.getAttribute("data-note-category") ?? zone?.getAttribute("data-note-drop") ?? null;
  if (row && category !== null) {
    if (reorderTarget) {
      return { hot: category, indicator: { id: reorderTarget.id, after: reorderTarget.after }, target: { category, anchor: reorderTarget.id, after: reorderTarget.after } };
    }
    const rect = row.getBoundingClientRect();
    const after = y > rect.top + rect.height / 2;
    const id = row.getAttribute("data-note-id") as string;
    return { hot: category, indicator: { id, after }, target: { category, anchor: id, after } };
  }
  if (zone && category !== null) return { hot: category, indicator: null, target: { category, anchor: null, after: true } };
  return { hot: category, indicator: null, target: null };
}
