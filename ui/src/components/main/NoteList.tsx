// The category blocks and uncategorized notes of the sidebar, with collapsing,
// renaming, the category menu, dragging notes between and within categories,
// dragging category heads into a new order, and the long press that starts the
// multi-selection. Only the rows near the viewport are in the DOM (the rest is
// empty space of their measured or estimated height; NoteListWindow.ts); rows of
// collapsed categories and parents are not rendered at all. The press, the long
// press and the note drag are NoteListDrag.ts, a category block NoteListCategory.tsx.

import { useCallback, useLayoutEffect, useMemo, useRef, type MouseEvent, type Ref } from "react";
import { useDragReorder } from "../../hooks/useDragReorder";
import type { GroupWindow } from "../../lib/listWindow";
import type { NoteGroup, NoteTreeEntry } from "../../lib/noteTree";
import { CategoryBlock } from "./NoteListCategory";
import { useNoteDrag, type DropTarget } from "./NoteListDrag";
import { useListWindow, type NoteListHandle } from "./NoteListWindow";
import { NoteRow } from "./NoteRow";

export type { DropTarget } from "./NoteListDrag";
export type { NoteListHandle } from "./NoteListWindow";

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

export function NoteList(props: NoteListProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const drag = useNoteDrag(listRef, props);

  const categoryDrag = useDragReorder({
    container: () => listRef.current,
    scrollContainer: props.scrollContainer,
    itemSelector: "[data-category-block]",
    idAttribute: "data-category-block",
    cardOf: (item) => item.querySelector<HTMLElement>("[data-category-head]") ?? item,
    onCommit: (id, target) => propsRef.current.onReorderCategories(id, target),
  });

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
  const { collapsedCategories, collapsedParents } = props;
  const windows = useListWindow({
    listRef,
    scrollContainer: props.scrollContainer,
    groups,
    collapsedCategories,
    collapsedParents,
    queryActive,
    previewsVisible: props.previewsVisible,
    dragging: drag.draggedId !== null,
    handle: props.handle,
  });
  // Rows drawn in or out while a note drag runs are measured before they are painted.
  const { remeasure } = drag;
  useLayoutEffect(() => {
    if (drag.draggedId !== null) remeasure();
  }, [windows, groups, drag.draggedId, remeasure]);
  const isExpanded = (group: NoteGroup) =>
    group.category === "" || !collapsedCategories.has(group.category) || (queryActive && group.entries.length > 0);
  const isHidden = (entry: NoteTreeEntry) => entry.ancestors.some((a) => collapsedParents.has(a));

  const rows = (group: NoteGroup, w: GroupWindow) => [
    w.before > 0 && <div key="^" aria-hidden style={{ height: w.before }} data-list-space="" />,
    ...group.entries.slice(w.start, w.end).map((entry, k) =>
      isHidden(entry) ? null : (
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
          dragged={drag.draggedId === entry.note.id}
          indicator={drag.indicator?.id === entry.note.id ? (drag.indicator.after ? "after" : "before") : null}
          animateOpen={props.animateChildId === entry.note.id}
          onPointerDown={drag.onRowPointerDown}
          onClick={drag.onRowClick}
          onContextMenu={drag.onRowMenu}
          onToggleChildren={onToggleChildren}
          onAnimationDone={onAnimationDone}
        />
      ),
    ),
    w.after > 0 && <div key="$" aria-hidden style={{ height: w.after }} data-list-space="" />,
  ];

  return (
    <div ref={listRef} data-note-list="" className="pb-4">
      {groups.map((group, at) => {
        if (group.category === "") {
          return (
            <div key="" data-note-drop="" className={`min-h-10 rounded-lg ${drag.hotCategory === "" ? "bg-bamboo-mist/50" : ""}`}>
              {rows(group, windows[at])}
            </div>
          );
        }
        const name = group.category;
        const expanded = isExpanded(group);
        return (
          <CategoryBlock
            key={`c:${name}`}
            name={name}
            count={group.entries.length}
            expanded={expanded}
            renaming={props.renaming === name}
            dragged={categoryDrag.draggingId === name}
            hot={drag.hotCategory === name}
            onHeadPointerDown={(e) => categoryDrag.start(e, name)}
            consumeClick={categoryDrag.consumeClick}
            onToggle={() => props.onToggleCategory(name)}
            onMenu={(e) => props.onCategoryMenu(e, name)}
            onRenameCommit={props.onRenameCommit}
            onRenameCancel={props.onRenameCancel}
          >
            {expanded && group.entries.length > 0 ? rows(group, windows[at]) : null}
          </CategoryBlock>
        );
      })}
    </div>
  );
}
