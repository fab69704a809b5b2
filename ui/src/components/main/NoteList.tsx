// The category blocks and uncategorized notes of the sidebar, with collapsing,
// renaming, the category menu, dragging notes between and within categories,
// dragging category heads into a new order, and the long press that starts the
// multi-selection.

import { useCallback, useEffect, useRef, useState, type MouseEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { useDragReorder } from "../../hooks/useDragReorder";
import { isEnterKey } from "../../lib/input";
import type { NoteGroup } from "../../lib/noteTree";
import { beginReorderDrag, type ReorderDrag } from "../../lib/reorder";
import { NoteRow } from "./NoteRow";

export interface DropTarget {
  category: string;
  anchor: string | null;
  after: boolean;
}

export interface NoteListProps {
  groups: readonly NoteGroup[];
  openId: string | null;
  menuNoteId: string | null;
  query: string;
  previewsVisible: boolean;
  collapsedParents: ReadonlySet<string>;
  collapsedCategories: ReadonlySet<string>;
  selection: readonly string[] | null;
  animateChildId: string | null;
  renaming: string | null;
  scrollContainer: () => HTMLElement | null;
  onSelectNote(id: string): void;
  onToggleSelected(id: string): void;
  onStartSelection(id: string): void;
  onEndSelection(): void;
  onNoteMenu(event: MouseEvent, id: string): void;
  onCategoryMenu(event: MouseEvent, name: string): void;
  onToggleParent(id: string): void;
  onToggleCategory(name: string): void;
  onDropNote(id: string, target: DropTarget): void;
  onReorderCategories(dragged: string, target: { id: string; after: boolean }): void;
  /** Resolves false when the rename failed and the field stays. */
  onRenameCommit(oldName: string, newName: string): Promise<boolean>;
  onRenameCancel(): void;
  onChildAnimated(): void;
}

const DRAG_START_PX = 5;
const LONG_PRESS_MOUSE_MS = 480;
const LONG_PRESS_TOUCH_MS = 320;

interface NotePress {
  id: string;
  x: number;
  y: number;
  moved: boolean;
  startedSelection: boolean;
  drag: ReorderDrag | undefined;
  pointerId: number;
}

export function NoteList(props: NoteListProps) {
  const { t } = useTranslation();
  const listRef = useRef<HTMLDivElement>(null);
  const press = useRef<NotePress | null>(null);
  const longPress = useRef<ReturnType<typeof setTimeout> | null>(null);
  const swallowNextClick = useRef(false);
  const dropTarget = useRef<DropTarget | null>(null);
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [indicator, setIndicator] = useState<{ id: string; after: boolean } | null>(null);
  const [hotCategory, setHotCategory] = useState<string | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  const categoryDrag = useDragReorder({
    container: () => listRef.current,
    scrollContainer: props.scrollContainer,
    itemSelector: "[data-category-block]",
    idAttribute: "data-category-block",
    cardOf: (item) => item.querySelector<HTMLElement>("[data-category-head]") ?? item,
    onCommit: (id, target) => propsRef.current.onReorderCategories(id, target),
  });

  const cancelLongPress = () => {
    if (longPress.current !== null) clearTimeout(longPress.current);
    longPress.current = null;
  };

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
      if (commit && target) propsRef.current.onDropNote(p.id, target);
    }
  }, []);

  const onMove = useCallback((event: globalThis.PointerEvent) => {
    const p = press.current;
    if (!p || event.pointerId !== p.pointerId) return;
    if (!p.moved) {
      if (Math.abs(event.clientX - p.x) < DRAG_START_PX && Math.abs(event.clientY - p.y) < DRAG_START_PX) return;
      p.moved = true;
      cancelLongPress();
      if (p.startedSelection) propsRef.current.onEndSelection();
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
          scrollContainer: propsRef.current.scrollContainer() ?? undefined,
        });
      }
    }
    const reorderTarget = p.drag?.update(event.clientX, event.clientY);
    const under = document.elementFromPoint(event.clientX, event.clientY);
    const row = under?.closest<HTMLElement>("[data-note-id]") ?? null;
    const zone = under?.closest<HTMLElement>("[data-note-drop]") ?? null;
    const category = row?.getAttribute("data-note-category") ?? zone?.getAttribute("data-note-drop") ?? null;
    setHotCategory(category);
    if (row && category !== null) {
      if (reorderTarget) {
        setIndicator({ id: reorderTarget.id, after: reorderTarget.after });
        dropTarget.current = { category, anchor: reorderTarget.id, after: reorderTarget.after };
      } else {
        const rect = row.getBoundingClientRect();
        const after = event.clientY > rect.top + rect.height / 2;
        const id = row.getAttribute("data-note-id") as string;
        setIndicator({ id, after });
        dropTarget.current = { category, anchor: id, after };
      }
    } else if (zone && category !== null) {
      setIndicator(null);
      dropTarget.current = { category, anchor: null, after: true };
    } else {
      setIndicator(null);
      dropTarget.current = null;
    }
  }, []);

  useEffect(() => {
    const up = (e: globalThis.PointerEvent) => {
      if (press.current && e.pointerId === press.current.pointerId) endNoteDrag(true);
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
  }, [onMove, endNoteDrag]);

  const onRowPointerDown = useCallback((event: PointerEvent<HTMLDivElement>, id: string) => {
    if (event.button !== 0) return;
    swallowNextClick.current = false;
    const p: NotePress = {
      id,
      x: event.clientX,
      y: event.clientY,
      moved: false,
      startedSelection: false,
      drag: undefined,
      pointerId: event.pointerId,
    };
    press.current = p;
    cancelLongPress();
    if (propsRef.current.selection === null) {
      const delay = event.pointerType === "touch" ? LONG_PRESS_TOUCH_MS : LONG_PRESS_MOUSE_MS;
      longPress.current = setTimeout(() => {
        longPress.current = null;
        if (press.current !== p || p.moved) return;
        p.startedSelection = true;
        swallowNextClick.current = true;
        propsRef.current.onStartSelection(id);
      }, delay);
    }
    const row = event.currentTarget;
    row.addEventListener("pointerleave", () => cancelLongPress(), { once: true });
  }, []);

  const onRowClick = useCallback((event: MouseEvent<HTMLDivElement>, id: string) => {
    if (swallowNextClick.current) {
      swallowNextClick.current = false;
      event.preventDefault();
      return;
    }
    if (propsRef.current.selection !== null) propsRef.current.onToggleSelected(id);
    else propsRef.current.onSelectNote(id);
  }, []);

  const onRowMenu = useCallback((event: MouseEvent<HTMLDivElement>, id: string) => {
    event.preventDefault();
    event.stopPropagation();
    propsRef.current.onNoteMenu(event, id);
  }, []);

  const queryActive = props.query.trim() !== "";
  const selected = new Set(props.selection ?? []);

  const rows = (group: NoteGroup) => {
    const collapsedAncestor = (ancestors: string[]) => ancestors.some((a) => props.collapsedParents.has(a));
    return group.entries.map((entry, index) => (
      <NoteRow
        key={entry.note.id}
        entry={entry}
        index={index}
        open={entry.note.id === props.openId}
        menuOpen={entry.note.id === props.menuNoteId}
        hidden={collapsedAncestor(entry.ancestors)}
        collapsed={props.collapsedParents.has(entry.note.id)}
        query={props.query}
        previewsVisible={props.previewsVisible}
        selecting={props.selection !== null}
        selected={selected.has(entry.note.id)}
        dragged={draggedId === entry.note.id}
        indicator={indicator?.id === entry.note.id ? (indicator.after ? "after" : "before") : null}
        animateOpen={props.animateChildId === entry.note.id}
        onPointerDown={onRowPointerDown}
        onClick={onRowClick}
        onContextMenu={onRowMenu}
        onToggleChildren={props.onToggleParent}
        onAnimationDone={props.onChildAnimated}
      />
    ));
  };

  // The uncategorized zone is there even when every note has a category, so that a
  // note can still be dragged out of its category.
  const groups = props.groups.some((g) => g.category === "") ? props.groups : [...props.groups, { category: "", entries: [] }];

  return (
    <div ref={listRef} data-note-list="" className="pb-4">
      {groups.map((group) => {
        if (group.category === "") {
          return (
            <div key="" data-note-drop="" className={`min-h-10 rounded-lg ${hotCategory === "" ? "bg-bamboo-mist/50" : ""}`}>
              {rows(group)}
            </div>
          );
        }
        const name = group.category;
        const expanded = !props.collapsedCategories.has(name) || (queryActive && group.entries.length > 0);
        return (
          <div
            key={`c:${name}`}
            data-category-block={name}
            data-note-drop={name}
            className={`mb-0.5 ${categoryDrag.draggingId === name ? "opacity-45" : ""}`}
          >
            <div
              data-category-head={name}
              role="button"
              tabIndex={-1}
              onPointerDown={(e) => {
                if ((e.target as HTMLElement).closest("input, textarea, button, a")) return;
                categoryDrag.start(e, name);
              }}
              onClick={() => {
                if (categoryDrag.consumeClick()) return;
                if (props.renaming !== name) props.onToggleCategory(name);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                props.onCategoryMenu(e, name);
              }}
              className={`mx-1.5 flex h-8 cursor-default items-center gap-1.5 rounded-lg px-2 text-12-5 text-ink-soft select-none hover:bg-paper-deep/50 ${
                hotCategory === name ? "bg-bamboo-mist text-bamboo" : ""
              }`}
            >
              <svg width="10" height="10" viewBox="0 0 10 10" className={`shrink-0 transition-transform ${expanded ? "rotate-90" : ""}`} aria-hidden>
                <path d="M3 1.5 6.5 5 3 8.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
              </svg>
              <svg width="14" height="14" viewBox="0 0 24 24" className="shrink-0" aria-hidden>
                <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" fill="none" stroke="currentColor" strokeWidth="1.6" />
              </svg>
              {props.renaming === name ? (
                <RenameInput name={name} onCommit={props.onRenameCommit} onCancel={props.onRenameCancel} />
              ) : (
                <span className="min-w-0 flex-1 truncate" data-category-name="">
                  {name}
                </span>
              )}
              <span className="ml-auto text-11 text-ink-faint tabular-nums">{group.entries.length}</span>
            </div>
            <div className={`grid transition-[grid-template-rows] duration-300 ${expanded ? "grid-rows-[1fr]" : "grid-rows-[0fr]"}`}>
              <div className="min-h-0 overflow-hidden">
                {group.entries.length === 0 ? (
                  <div className="px-8 py-1.5 text-12 text-ink-faint">
                    {t("main.category.emptyFolder", { defaultValue: "空文件夹" })}
                  </div>
                ) : (
                  rows(group)
                )}
              </div>
            </div>
          </div>
        );
      })}
    </div>
  );
}

function RenameInput({
  name,
  onCommit,
  onCancel,
}: {
  name: string;
  onCommit(oldName: string, newName: string): Promise<boolean>;
  onCancel(): void;
}) {
  const [value, setValue] = useState(name);
  const done = useRef(false);
  const commit = () => {
    if (done.current) return;
    done.current = true;
    void onCommit(name, value).then((ok) => {
      if (!ok) done.current = false;
    });
  };
  return (
    <input
      autoFocus
      data-category-rename=""
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (isEnterKey(e)) {
          e.preventDefault();
          commit();
        } else if (e.key === "Escape") {
          done.current = true;
          onCancel();
        }
      }}
      onBlur={commit}
      className="min-w-0 flex-1 rounded border border-bamboo/50 bg-card px-1 text-12-5 text-ink outline-none"
    />
  );
}
