// The note list's window onto its rows: only the rows near the viewport are in the
// DOM (the rest is empty space of their measured or estimated height), laid out
// again when the list scrolls, the viewport resizes or a rendered row's measured
// height changes (during a note drag it only grows); and the scroll to a listed
// note whose row is not rendered yet.

import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref, type RefObject } from "react";
import { rowTop, windowGroups, type GroupWindow, type WindowGroup } from "../../lib/listWindow";
import type { NoteGroup, NoteTreeEntry } from "../../lib/noteTree";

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

export interface ListWindowInput {
  listRef: RefObject<HTMLDivElement | null>;
  scrollContainer: () => HTMLElement | null;
  /** The blocks as shown, the uncategorized zone included. */
  groups: readonly NoteGroup[];
  collapsedCategories: ReadonlySet<string>;
  collapsedParents: ReadonlySet<string>;
  queryActive: boolean;
  previewsVisible: boolean;
  /** True while a note drag runs: the rendered rows then only grow, until it ends. */
  dragging: boolean;
  handle?: Ref<NoteListHandle>;
}

/** Which rows of each group are rendered, and the space above and below them. */
export function useListWindow(input: ListWindowInput): GroupWindow[] {
  const { listRef, groups, collapsedCategories, collapsedParents, queryActive, previewsVisible } = input;
  const inputRef = useRef(input);
  inputRef.current = input;

  // Measured row heights by note, with and without previews (which change them).
  const heights = useRef({ previews: new Map<string, number>(), plain: new Map<string, number>() });
  const [measured, setMeasured] = useState(0);
  const [view, setView] = useState(() => ({ top: -WINDOW_MARGIN_PX, bottom: viewportHeight(null) + WINDOW_MARGIN_PX }));

  // The list's top inside the scrolled content, and the viewport height.
  const placement = useCallback(() => {
    const list = listRef.current;
    const container = inputRef.current.scrollContainer();
    if (!list || !container) return null;
    const listTop = list.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop;
    return { container, listTop, height: viewportHeight(container) };
  }, [listRef]);

  const place = useCallback(() => {
    const at = placement();
    if (!at) return;
    const top = Math.floor((at.container.scrollTop - at.listTop) / WINDOW_STEP_PX) * WINDOW_STEP_PX;
    let next = { top: top - WINDOW_MARGIN_PX, bottom: top + at.height + WINDOW_STEP_PX + WINDOW_MARGIN_PX };
    // During a note drag the rendered rows only grow (the dragged row and the rows
    // the drag measured stay; the drag measures the new ones once they are drawn).
    const dragging = inputRef.current.dragging;
    setView((v) => {
      if (dragging) next = { top: Math.min(v.top, next.top), bottom: Math.max(v.bottom, next.bottom) };
      return v.top === next.top && v.bottom === next.bottom ? v : next;
    });
  }, [placement]);

  useFollowViewport(inputRef.current.scrollContainer, place);

  useEffect(() => {
    if (!input.dragging) place();
  }, [input.dragging, place]);

  useMeasuredHeights(listRef, heights.current[previewsVisible ? "previews" : "plain"], setMeasured);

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
    input.handle,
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

  return windows;
}

/** Lays the window out after the commit, and again (once a frame) on scrolls and resizes. */
function useFollowViewport(scrollContainer: () => HTMLElement | null, place: () => void) {
  const containerOf = useRef(scrollContainer);
  containerOf.current = scrollContainer;
  // After the commit, when the caller's scroll container is attached too.
  useEffect(() => {
    place();
    const container = containerOf.current();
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
}

/** Rendered rows report their heights; a change counts up `measured`, which lays the window out again. */
function useMeasuredHeights(
  listRef: RefObject<HTMLDivElement | null>,
  measuredHeights: Map<string, number>,
  setMeasured: (update: (n: number) => number) => void,
) {
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver !== "function") return;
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
}

/** The scrolled viewport's height; the window's before layout knows it (no layout in some engines). */
function viewportHeight(container: HTMLElement | null): number {
  return container?.clientHeight || window.innerHeight || 800;
}
