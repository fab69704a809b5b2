// The category blocks and uncategorized notes of the sidebar, with collapsing,
// renaming, the category menu, dragging notes between and within categories,
// dragging category heads into a new order, and the long press that starts the
// multi-selection. Only the rows near the viewport are in the DOM (the rest is
// empty space of their measured or estimated height); rows of collapsed
// categories and parents are not rendered at all.

import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent,
  type Ref,
} from "react";
import { useTranslation } from "react-i18next";
import { useDragReorder } from "../../hooks/useDragReorder";
import { isEnterKey } from "../../lib/input";
import { rowTop, windowGroups, type WindowGroup } from "../../lib/listWindow";
import type { NoteGroup, NoteTreeEntry } from "../../lib/noteTree";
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
  /** Scrolls a listed note into view, also one whose row is not rendered yet. */
  handle?: Ref<NoteListHandle>;
}

export interface NoteListHandle {
  scrollToNote(id: string, behavior?: ScrollBehavior): void;
}

// Heights used until a row has been measured, and the extra space above and
// below the viewport that is rendered too.
const ROW_ESTIMATE_PREVIEW = 84;
const ROW_ESTIMATE = 58;
const HEAD_HEIGHT = 34;
const WINDOW_MARGIN_PX = 800;
const WINDOW_STEP_PX = 100;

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

  // Measured row heights by note, with and without previews (which change them).
  const heights = useRef({ previews: new Map<string, number>(), plain: new Map<string, number>() });
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState(() => ({ top: -WINDOW_MARGIN_PX, bottom: viewportHeight(null) + WINDOW_MARGIN_PX }));
  const dragging = useRef(false);
  dragging.current = draggedId !== null;

  // The list's top inside the scrolled content, and the viewport height.
  const placement = useCallback(() => {
    const list = listRef.current;
    const container = propsRef.current.scrollContainer();
    if (!list || !container) return null;
    const listTop = list.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
    return { container, listTop, height: viewportHeight(container) };
  }, []);

  const place = useCallback(() => {
    // A note drag measured the rendered rows when it started: they stay until it ends.
    if (dragging.current) return;
    const at = placement();
    if (!at) return;
    const top = Math.floor((at.container.scrollTop - at.listTop) / WINDOW_STEP_PX) * WINDOW_STEP_PX;
    const next = { top: top - WINDOW_MARGIN_PX, bottom: top + at.height + WINDOW_STEP_PX + WINDOW_MARGIN_PX };
    setView((v) => (v.top === next.top && v.bottom === next.bottom ? v : next));
  }, [placement]);

  // After the commit, when the caller's scroll container is attached too.
  useEffect(() => {
    place();
    const container = propsRef.current.scrollContainer();
    if (!container) return;
    let frame: number | null = null;
    const schedule = () => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        place();
      });
    };
    container.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : null;
    observer?.observe(container);
    return () => {
      if (frame !== null) cancelAnimationFrame(frame);
      container.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      observer?.disconnect();
    };
  }, [place]);

  useEffect(() => {
    if (draggedId === null) place();
  }, [draggedId, place]);

  // Rendered rows report their heights; a change lays the window out again.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver !== "function") return;
    const measuredHeights = heights.current[props.previewsVisible ? "previews" : "plain"];
    const observer = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const el = entry.target as HTMLElement;
        const id = el.getAttribute("data-note-id");
        const h = el.getBoundingClientRect().height;
        if (id === null || h <= 0) continue;
        if (Math.abs((measuredHeights.get(id) ?? -1) - h) > 0.5) {
          measuredHeights.set(id, h);
          changed = true;
        }
      }
      if (changed) setMeasured((n) => n + 1);
    });
    list.querySelectorAll<HTMLElement>("[data-note-id]").forEach((el) => observer.observe(el));
    return () => observer.disconnect();
  });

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

  // Stable for the rows, whatever the caller passes.
  const onToggleChildren = useCallback((id: string) => propsRef.current.onToggleParent(id), []);
  const onAnimationDone = useCallback(() => propsRef.current.onChildAnimated(), []);

  const queryActive = props.query.trim() !== "";
  const selected = new Set(props.selection ?? []);

  // The uncategorized zone is there even when every note has a category, so that a
  // note can still be dragged out of its category.
  const groups = useMemo(
    () => (props.groups.some((g) => g.category === "") ? props.groups : [...props.groups, { category: "", entries: [] }]),
    [props.groups],
  );
  const { collapsedCategories, collapsedParents, previewsVisible } = props;
  const isExpanded = (group: NoteGroup) =>
    group.category === "" || !collapsedCategories.has(group.category) || (queryActive && group.entries.length > 0);
  const isHidden = (entry: NoteTreeEntry) => entry.ancestors.some((a) => collapsedParents.has(a));
  const estimate = previewsVisible ? ROW_ESTIMATE_PREVIEW : ROW_ESTIMATE;
  // Every row's height, laid out again only when the rows or a measured height
  // changed, not on every render (the editor's typing renders the list too).
  const layout: WindowGroup[] = useMemo(() => {
    const measuredHeights = heights.current[previewsVisible ? "previews" : "plain"];
    const sizes = (entries: readonly NoteTreeEntry[]) =>
      entries.map((e) => (e.ancestors.length > 0 && e.ancestors.some((a) => collapsedParents.has(a)) ? 0 : (measuredHeights.get(e.note.id) ?? estimate)));
    return groups.map((group) => {
      if (group.category === "") return { head: 0, rows: sizes(group.entries) };
      const expanded = !collapsedCategories.has(group.category) || (queryActive && group.entries.length > 0);
      if (!expanded) return { head: HEAD_HEIGHT, rows: [] };
      if (group.entries.length === 0) return { head: HEAD_HEIGHT + ROW_ESTIMATE / 2, rows: [] };
      return { head: HEAD_HEIGHT, rows: sizes(group.entries) };
    });
    // `measured` counts the changes of the measured heights.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups, collapsedCategories, collapsedParents, queryActive, previewsVisible, estimate, measured]);
  const windows = useMemo(() => windowGroups(layout, view.top, view.bottom), [layout, view.top, view.bottom]);

  const laidOut = useRef({ groups, layout, estimate });
  laidOut.current = { groups, layout, estimate };

  useImperativeHandle(
    props.handle,
    () => ({
      scrollToNote(id: string, behavior: ScrollBehavior = "smooth") {
        const { groups: shown, layout: sizes, estimate: fallback } = laidOut.current;
        const g = shown.findIndex((group) => group.entries.some((e) => e.note.id === id));
        if (g < 0) return;
        const row = shown[g].entries.findIndex((e) => e.note.id === id);
        const top = rowTop(sizes, g, row);
        const at = placement();
        if (top === null || !at) return;
        const target = Math.max(0, at.listTop + top - (at.height - (sizes[g].rows[row] || fallback)) / 2);
        if (typeof at.container.scrollTo === "function") at.container.scrollTo({ top: target, behavior });
        else at.container.scrollTop = target;
      },
    }),
    [placement],
  );

  const rows = (group: NoteGroup, at: number) => {
    const w = windows[at];
    const shown = group.entries.slice(w.start, w.end);
    return [
      w.before > 0 && <div key="^" aria-hidden style={{ height: w.before }} data-list-space="" />,
      ...shown.map((entry, k) => (isHidden(entry) ? null : (
      <NoteRow
        key={entry.note.id}
        entry={entry}
        index={w.start + k}
        open={entry.note.id === props.openId}
        menuOpen={entry.note.id === props.menuNoteId}
        hidden={false}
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
        onToggleChildren={onToggleChildren}
        onAnimationDone={onAnimationDone}
      />
      ))),
      w.after > 0 && <div key="$" aria-hidden style={{ height: w.after }} data-list-space="" />,
    ];
  };

  return (
    <div ref={listRef} data-note-list="" className="pb-4">
      {groups.map((group, at) => {
        if (group.category === "") {
          return (
            <div key="" data-note-drop="" className={`min-h-10 rounded-lg ${hotCategory === "" ? "bg-bamboo-mist/50" : ""}`}>
              {rows(group, at)}
            </div>
          );
        }
        const name = group.category;
        const expanded = isExpanded(group);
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
                {!expanded ? null : group.entries.length === 0 ? (
                  <div className="px-8 py-1.5 text-12 text-ink-faint">
                    {t("main.category.emptyFolder", { defaultValue: "空文件夹" })}
                  </div>
                ) : (
                  rows(group, at)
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

/** The scrolled viewport's height; the window's before layout knows it (no layout in some engines). */
function viewportHeight(container: HTMLElement | null): number {
  return container?.clientHeight || window.innerHeight || 800;
}
