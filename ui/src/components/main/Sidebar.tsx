// The sidebar of the main window: toolbar with the new-note menu, the list search,
// the new-category field, the external files, the selection bar and the note list.

import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";
import { usePopupPosition } from "../../hooks/usePopupPosition";
import type { ExternalFileEntry } from "../../lib/externalFiles";
import { dismissKeyboard, isComposingKey, isEnterKey } from "../../lib/input";
import type { NoteMetadata } from "../../lib/noteTypes";
import type { NoteGroup } from "../../lib/noteTree";
import type { NoteListUi } from "../../hooks/useNoteListUi";
import { IconButton, type IconButtonProps } from "../IconButton";
import { NoteList, type DropTarget, type NoteListHandle } from "./NoteList";
import { SidebarExternalFiles } from "./SidebarExternalFiles";
import { SelectionBar } from "../SelectionBar";

export interface SidebarProps {
  ui: NoteListUi;
  groups: readonly NoteGroup[];
  /** The notes the search matches, in list order (newest first). */
  matching: readonly NoteMetadata[];
  externalFiles: readonly ExternalFileEntry[];
  openId: string | null;
  loading: boolean;
  menuNoteId: string | null;
  renaming: string | null;
  onNewNote(kind: "html" | "markdown" | "import"): void;
  onSelectNote(id: string): void;
  onSelectExternal(path: string): void;
  onRemoveExternal(path: string): void;
  onNoteMenu(event: MouseEvent, id: string): void;
  onCategoryMenu(event: MouseEvent, name: string): void;
  onCreateCategory(name: string): Promise<boolean>;
  onRenameCommit(oldName: string, newName: string): Promise<boolean>;
  onRenameCancel(): void;
  onDropNote(id: string, target: DropTarget): void;
  onReorderCategories(dragged: string, target: { id: string; after: boolean }): void;
  onCloseSearch(): void;
}

export function Sidebar(props: SidebarProps) {
  const { t } = useTranslation();
  const { ui } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const listHandle = useRef<NoteListHandle>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const newButtonRef = useRef<HTMLButtonElement>(null);
  const [newMenu, setNewMenu] = useState<{ x: number; y: number } | null>(null);
  const [creatingCategory, setCreatingCategory] = useState(false);
  const [categoryName, setCategoryName] = useState("");
  const menuPopup = usePopupPosition(newMenu);
  // The query for which previous/next have been used since the last open; until then they start at the open note.
  const navigated = useRef<string | null>(null);
  useEffect(() => {
    navigated.current = null;
  }, [ui.query, props.openId]);

  useEffect(() => {
    if (ui.searchOpen) searchRef.current?.focus();
  }, [ui.searchOpen]);

  usePointerDownOutside(
    newMenu !== null,
    (target) => !!(document.querySelector("[data-new-note-menu]")?.contains(target) || newButtonRef.current?.contains(target)),
    () => setNewMenu(null),
  );

  // A commit under way: the field's blur and the toolbar button's click (or Enter) of
  // one gesture must create the category once.
  const committing = useRef(false);
  const closeCategoryField = () => {
    setCreatingCategory(false);
    setCategoryName("");
  };
  const commitCategory = async () => {
    if (committing.current) return;
    const name = categoryName.trim();
    if (!name) {
      closeCategoryField();
      return;
    }
    committing.current = true;
    try {
      if (await props.onCreateCategory(name)) {
        closeCategoryField();
        dismissKeyboard();
      }
    } finally {
      committing.current = false;
    }
  };

  const matchingIds = useMemo(() => props.matching.map((n) => n.id), [props.matching]);
  const total = matchingIds.length;
  const position = total === 0 ? "0" : `${Math.min(ui.searchPosition + 1, total)}/${total}`;
  const step = (delta: number) => {
    if (total === 0) return;
    const openIndex = props.openId ? matchingIds.indexOf(props.openId) : -1;
    const from = navigated.current === ui.query ? ui.searchPosition : Math.max(openIndex, 0);
    const next = (((from + delta) % total) + total) % total;
    navigated.current = ui.query;
    ui.setSearchPosition(next);
    listHandle.current?.scrollToNote(matchingIds[next]);
  };

  const allSelected =
    ui.selection !== null && props.matching.length > 0 && props.matching.every((n) => ui.selection!.includes(n.id));
  const categoryBlocks = props.groups.some((g) => g.category !== "");

  return (
    <div className="flex h-full min-w-0 flex-col" data-sidebar="">
      <div className="flex h-10 shrink-0 items-center gap-1 px-2">
        <SidebarButton
          title={t("main.window.search", { defaultValue: "搜索" })}
          active={ui.searchOpen}
          onClick={() => (ui.searchOpen ? props.onCloseSearch() : ui.setSearchOpen(true))}
          data-sidebar-search-toggle=""
        >
          <circle cx="11" cy="11" r="6" />
          <path d="m20 20-4.5-4.5" />
        </SidebarButton>
        <SidebarButton
          title={t("main.category.new", { defaultValue: "新建分类" })}
          keepFocus
          onClick={() => {
            if (creatingCategory && categoryName.trim()) void commitCategory();
            else setCreatingCategory((on) => !on);
          }}
          data-new-category=""
        >
          <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
          <path d="M12 10v6M9 13h6" />
        </SidebarButton>
        <button
          ref={newButtonRef}
          type="button"
          data-new-note=""
          onClick={(e) => {
            const rect = e.currentTarget.getBoundingClientRect();
            setNewMenu((m) => (m ? null : { x: rect.left, y: rect.bottom + 6 }));
          }}
          className="ml-auto flex h-7 items-center gap-1 rounded-lg bg-bamboo px-2.5 text-12 font-medium text-white hover:bg-bamboo-light"
        >
          <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2.4" aria-hidden>
            <path d="M12 5v14M5 12h14" />
          </svg>
          {t("main.sidebar.newNote", { defaultValue: "新建笔记" })}
        </button>
      </div>

      {ui.searchOpen && (
        <div className="mx-2 mb-1.5 flex h-8 shrink-0 items-center gap-1 rounded-lg border border-paper-deep bg-card px-2">
          <input
            ref={searchRef}
            data-sidebar-search=""
            value={ui.query}
            onChange={(e) => {
              ui.setQuery(e.target.value);
              ui.setSearchPosition(0);
            }}
            placeholder={t("main.sidebar.searchPlaceholder", { defaultValue: "搜索笔记…" })}
            className="min-w-0 flex-1 bg-transparent text-12-5 text-ink outline-none placeholder:text-ink-faint"
          />
          {ui.query !== "" && (
            <>
              <span className="text-11 text-ink-faint tabular-nums" data-search-counter="">
                {position}
              </span>
              {total > 1 && (
                <>
                  <SmallButton title={t("main.sidebar.searchPrev", { defaultValue: "上一个" })} onClick={() => step(-1)}>
                    <path d="m6 15 6-6 6 6" />
                  </SmallButton>
                  <SmallButton title={t("main.sidebar.searchNext", { defaultValue: "下一个" })} onClick={() => step(1)}>
                    <path d="m6 9 6 6 6-6" />
                  </SmallButton>
                </>
              )}
              <SmallButton title={t("main.sidebar.clearSearch", { defaultValue: "清空搜索" })} onClick={props.onCloseSearch}>
                <path d="M6 6l12 12M18 6 6 18" />
              </SmallButton>
            </>
          )}
        </div>
      )}

      {creatingCategory && (
        <div className="mx-2 mb-1.5 shrink-0">
          <input
            autoFocus
            data-new-category-input=""
            value={categoryName}
            onChange={(e) => setCategoryName(e.target.value)}
            onKeyDown={(e) => {
              if (isComposingKey(e.nativeEvent)) return;
        if (isEnterKey(e.nativeEvent)) {
                e.preventDefault();
                void commitCategory();
              } else if (e.key === "Escape") {
                closeCategoryField();
              }
            }}
            onBlur={() => void commitCategory()}
            placeholder={t("main.category.placeholder", { defaultValue: "输入分类名…" })}
            className="h-8 w-full rounded-lg border border-bamboo/40 bg-card px-2 text-12-5 text-ink outline-none placeholder:text-ink-faint"
          />
        </div>
      )}

      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto" data-note-scroll="">
        <SidebarExternalFiles
          files={props.externalFiles}
          openId={props.openId}
          onSelect={props.onSelectExternal}
          onRemove={props.onRemoveExternal}
        />

        {ui.selection !== null && (
          <SelectionBar
            count={ui.selection.length}
            allSelected={allSelected}
            onToggleAll={() => ui.setSelection(allSelected ? [] : props.matching.map((n) => n.id))}
            onExit={() => ui.setSelection(null)}
            barAttribute="data-selection-bar"
            exitAttribute="data-note-selection-exit"
            className="sticky top-0 z-10 mx-2 mb-1 h-8 rounded-lg"
          />
        )}

        <NoteList
          groups={props.groups}
          openId={props.openId}
          menuNoteId={props.menuNoteId}
          query={ui.query}
          previewsVisible={ui.previewsVisible}
          collapsedParents={ui.collapsedParents}
          collapsedCategories={ui.collapsedCategories}
          selection={ui.selection}
          animateChildId={ui.animateChildId}
          renaming={props.renaming}
          scrollContainer={() => scrollRef.current}
          handle={listHandle}
          onSelectNote={props.onSelectNote}
          onToggleSelected={(id) =>
            ui.setSelection(
              ui.selection?.includes(id) ? ui.selection.filter((s) => s !== id) : [...(ui.selection ?? []), id],
            )
          }
          onStartSelection={(id) => ui.setSelection([id])}
          onEndSelection={() => ui.setSelection(null)}
          onNoteMenu={props.onNoteMenu}
          onCategoryMenu={props.onCategoryMenu}
          onToggleParent={ui.toggleParent}
          onToggleCategory={ui.toggleCategory}
          onDropNote={props.onDropNote}
          onReorderCategories={props.onReorderCategories}
          onRenameCommit={props.onRenameCommit}
          onRenameCancel={props.onRenameCancel}
          onChildAnimated={() => ui.setAnimateChildId(null)}
        />

        {!props.loading && props.matching.length === 0 && props.externalFiles.length === 0 && (
          <div className={`px-4 text-center text-12 text-ink-faint ${categoryBlocks ? "py-3" : "py-10"}`} data-list-empty="">
            {ui.query.trim() !== ""
              ? t("main.search.noResults", { defaultValue: "没有匹配的笔记" })
              : t("main.search.empty", { defaultValue: "还没有笔记" })}
          </div>
        )}
      </div>

      {newMenu && (
        <div
          ref={menuPopup.ref}
          data-new-note-menu=""
          className="fixed z-50 min-w-[152px] rounded-xl border border-paper-deep bg-cloud/95 py-1.5 text-12 shadow-lg backdrop-blur"
          style={{ left: menuPopup.position?.x, top: menuPopup.position?.y }}
        >
          {(
            [
              ["html", t("main.sidebar.newRichNote", { defaultValue: "普通笔记" })],
              ["markdown", t("main.sidebar.newMarkdownNote", { defaultValue: "Markdown 笔记" })],
              ["import", t("main.sidebar.importNote", { defaultValue: "导入…" })],
            ] as const
          ).map(([kind, label]) => (
            <button
              key={kind}
              type="button"
              data-new-note-kind={kind}
              onClick={() => {
                setNewMenu(null);
                props.onNewNote(kind);
              }}
              className="block w-full px-3 py-1.5 text-left text-ink hover:bg-paper-deep/60"
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function SidebarButton({ active, ...props }: IconButtonProps & { active?: boolean }) {
  return (
    <IconButton
      {...props}
      className={`flex h-7 w-7 items-center justify-center rounded-lg ${active ? "bg-bamboo-mist text-bamboo" : "text-ink-soft hover:bg-paper-deep/60"}`}
      iconSize={16}
      strokeWidth={1.8}
    />
  );
}

function SmallButton(props: Omit<IconButtonProps, "keepFocus">) {
  return (
    <IconButton
      {...props}
      keepFocus
      className="flex h-5 w-5 items-center justify-center rounded text-ink-faint hover:bg-paper-deep"
      iconSize={12}
      strokeWidth={2.2}
      roundJoins={false}
    />
  );
}
