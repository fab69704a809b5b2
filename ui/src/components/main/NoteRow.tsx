// One note in the sidebar: title, time, preview, counts, the child toggle and, in
// multi-selection, the selection mark. Rows carry the attributes the note drag reads.

import { memo, useLayoutEffect, useRef, type MouseEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { noteDisplayTitle } from "../../lib/noteFilter";
import { listStamp } from "../../lib/noteTimes";
import type { NoteTreeEntry } from "../../lib/noteTree";
import { SelectionCircle } from "../SelectionCircle";
import { Highlight } from "./Highlight";

export interface NoteRowProps {
  entry: NoteTreeEntry;
  index: number;
  open: boolean;
  menuOpen: boolean;
  hidden: boolean;
  collapsed: boolean;
  query: string;
  previewsVisible: boolean;
  selecting: boolean;
  selected: boolean;
  dragged: boolean;
  indicator: "before" | "after" | null;
  animateOpen: boolean;
  onPointerDown(event: PointerEvent<HTMLDivElement>, id: string): void;
  onClick(event: MouseEvent<HTMLDivElement>, id: string): void;
  onContextMenu(event: MouseEvent<HTMLDivElement>, id: string): void;
  onToggleChildren(id: string): void;
  onAnimationDone(): void;
}

const OPEN_EASE = "cubic-bezier(0.22, 1, 0.36, 1)";

/**
 * Whether a row would draw the same: every prop the same, the tree entry (made anew
 * for every layout of the list) compared by its note object and what the row shows
 * of it. A re-listed index keeps the note objects that did not change, so their
 * rows are not rendered again.
 */
export function sameRowProps(a: NoteRowProps, b: NoteRowProps): boolean {
  for (const key of Object.keys(a) as (keyof NoteRowProps)[]) {
    if (key === "entry") continue;
    if (a[key] !== b[key]) return false;
  }
  const x = a.entry;
  const y = b.entry;
  return (
    x === y ||
    (x.note === y.note &&
      x.depth === y.depth &&
      x.descendantCount === y.descendantCount &&
      x.childIds.length === y.childIds.length)
  );
}

export const NoteRow = memo(function NoteRow(props: NoteRowProps) {
  const { t } = useTranslation();
  const { entry, index, open, hidden, query } = props;
  const note = entry.note;
  const isChild = entry.depth > 0;
  const rowRef = useRef<HTMLDivElement>(null);
  const title = noteDisplayTitle(note, t("common.untitledNote", { defaultValue: "无标题笔记" }));
  const stamp = listStamp(note.updatedAt);

  useLayoutEffect(() => {
    const el = rowRef.current;
    if (!props.animateOpen || !el) return;
    const full = el.scrollHeight;
    el.style.overflow = "hidden";
    el.style.height = "0px";
    const done = () => {
      el.style.removeProperty("height");
      el.style.removeProperty("overflow");
      el.style.removeProperty("transition");
      props.onAnimationDone();
    };
    requestAnimationFrame(() => {
      el.style.transition = `height 280ms ${OPEN_EASE}`;
      el.style.height = `${full}px`;
    });
    const timer = setTimeout(done, 420);
    el.addEventListener("transitionend", done, { once: true });
    return () => {
      clearTimeout(timer);
      el.removeEventListener("transitionend", done);
    };
    // The animation runs once, when the row is marked for it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.animateOpen]);

  return (
    <div
      ref={rowRef}
      data-note-id={note.id}
      data-note-category={note.category || ""}
      data-note-index={index}
      data-drag-id={note.id}
      data-note-child={isChild ? "true" : undefined}
      data-open={open ? "true" : undefined}
      aria-hidden={hidden || undefined}
      className={`grid transition-[grid-template-rows,opacity] duration-200 ${hidden ? "grid-rows-[0fr] opacity-0" : "grid-rows-[1fr] opacity-100"}`}
    >
      <div className="min-h-0 overflow-hidden">
        {props.indicator === "before" && <div className="mx-3 h-0.5 rounded bg-bamboo" data-drop-indicator="before" />}
        <div
          role="button"
          tabIndex={-1}
          onPointerDown={(e) => props.onPointerDown(e, note.id)}
          onClick={(e) => props.onClick(e, note.id)}
          onContextMenu={(e) => props.onContextMenu(e, note.id)}
          className={`group relative mx-1.5 my-0.5 cursor-default rounded-lg py-2 pr-3 select-none ${
            open ? "bg-bamboo-mist" : props.menuOpen ? "bg-paper-deep/60" : "hover:bg-paper-deep/50"
          } ${props.dragged ? "opacity-45" : ""}`}
          style={{ paddingLeft: 12 + entry.depth * 20 }}
        >
          {open && <span className="absolute top-2 bottom-2 left-0 w-[3px] rounded bg-bamboo" aria-hidden />}
          <div className="flex items-start gap-2">
            {entry.childIds.length > 0 && (
              <button
                type="button"
                data-child-toggle=""
                title={
                  props.collapsed
                    ? t("main.note.expandChildren", { defaultValue: "展开子笔记" })
                    : t("main.note.collapseChildren", { defaultValue: "收起子笔记" })
                }
                onPointerDown={(e) => e.stopPropagation()}
                onClick={(e) => {
                  e.stopPropagation();
                  props.onToggleChildren(note.id);
                }}
                className="mt-0.5 -ml-1 flex h-4 w-4 shrink-0 items-center justify-center rounded text-ink-faint hover:bg-paper-deep"
              >
                <svg width="10" height="10" viewBox="0 0 10 10" className={`transition-transform ${props.collapsed ? "" : "rotate-90"}`}>
                  <path d="M3 1.5 6.5 5 3 8.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
                </svg>
              </button>
            )}
            <div className="min-w-0 flex-1">
              <div className={`flex items-center gap-1 truncate text-13 ${open ? "font-medium text-bamboo" : "text-ink"}`}>
                {note.pinned && (
                  <svg data-pin-icon="" width="11" height="11" viewBox="0 0 24 24" className="shrink-0 text-bamboo" aria-hidden>
                    <path d="M14 3l7 7-3 1-4 4 1 5-2 1-4-5-5 5-1-1 5-5-5-4 1-2 5 1 4-4z" fill="currentColor" />
                  </svg>
                )}
                <span className="truncate" data-note-title="">
                  <Highlight text={title} query={query} />
                </span>
              </div>
              <div
                className={`grid transition-[grid-template-rows,opacity] duration-300 ${props.previewsVisible ? "grid-rows-[1fr] opacity-100" : "grid-rows-[0fr] opacity-0"}`}
              >
                <div className="min-h-0 overflow-hidden">
                  <p className="mt-0.5 line-clamp-2 text-12 text-ink-faint">
                    <Highlight text={note.preview || t("common.blankNote", { defaultValue: "空白笔记" })} query={query} />
                  </p>
                </div>
              </div>
              <div className="mt-0.5 flex items-center gap-1.5 text-11 text-ink-faint">
                {!isChild && <span>{t("common.wordCount", { count: note.wordCount, defaultValue: "{{count}} 字" })}</span>}
                {!isChild && note.format === "markdown" && (
                  <span className="rounded bg-paper-deep px-1 text-[10px] leading-4 font-medium">MD</span>
                )}
                {entry.descendantCount > 0 && (
                  <span>
                    {entry.descendantCount}
                    {t("main.note.childUnit", { defaultValue: "项" })}
                  </span>
                )}
              </div>
            </div>
            {!isChild && !props.selecting && (
              <div className="shrink-0 text-right text-11 leading-4 text-ink-faint tabular-nums" data-note-stamp="">
                <div>{stamp.date}</div>
                <div>{stamp.time}</div>
              </div>
            )}
          </div>
          {props.selecting && <SelectionCircle selected={props.selected} scale={0.7} />}
        </div>
        {props.indicator === "after" && <div className="mx-3 h-0.5 rounded bg-bamboo" data-drop-indicator="after" />}
      </div>
    </div>
  );
}, sameRowProps);
