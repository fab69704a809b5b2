// One category block of the note list: its head (fold arrow, folder icon, name or
// rename field, count), which folds the block, opens the category menu and starts
// the drag that orders the blocks; and the block's rows, or "空文件夹".

import { useRef, useState, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isComposingKey, isEnterKey } from "../../lib/input";

export interface CategoryBlockProps {
  name: string;
  count: number;
  expanded: boolean;
  renaming: boolean;
  /** This block is being dragged into a new order. */
  dragged: boolean;
  /** A dragged note would land in this block. */
  hot: boolean;
  onHeadPointerDown(event: PointerEvent<HTMLDivElement>): void;
  /** True when the click ended a block drag and does nothing else. */
  consumeClick(): boolean;
  onToggle(): void;
  onMenu(event: MouseEvent): void;
  onRenameCommit(oldName: string, newName: string): Promise<boolean>;
  onRenameCancel(): void;
  /** The block's rows (when expanded and not empty). */
  children: ReactNode;
}

export function CategoryBlock(props: CategoryBlockProps) {
  const { t } = useTranslation();
  const { name, expanded } = props;
  return (
    <div data-category-block={name} data-note-drop={name} className={`mb-0.5 ${props.dragged ? "opacity-45" : ""}`}>
      <div
        data-category-head={name}
        role="button"
        tabIndex={-1}
        onPointerDown={(e) => {
          if ((e.target as HTMLElement).closest("input, textarea, button, a")) return;
          props.onHeadPointerDown(e);
        }}
        onClick={() => {
          if (props.consumeClick()) return;
          if (!props.renaming) props.onToggle();
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          props.onMenu(e);
        }}
        className={`mx-1.5 flex h-8 cursor-default items-center gap-1.5 rounded-lg px-2 text-12-5 text-ink-soft select-none hover:bg-paper-deep/50 ${
          props.hot ? "bg-bamboo-mist text-bamboo" : ""
        }`}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" className={`shrink-0 transition-transform ${expanded ? "rotate-90" : ""}`} aria-hidden>
          <path d="M3 1.5 6.5 5 3 8.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
        </svg>
        <svg width="14" height="14" viewBox="0 0 24 24" className="shrink-0" aria-hidden>
          <path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" fill="none" stroke="currentColor" strokeWidth="1.6" />
        </svg>
        {props.renaming ? (
          <RenameInput name={name} onCommit={props.onRenameCommit} onCancel={props.onRenameCancel} />
        ) : (
          <span className="min-w-0 flex-1 truncate" data-category-name="">
            {name}
          </span>
        )}
        <span className="ml-auto text-11 text-ink-faint tabular-nums">{props.count}</span>
      </div>
      <div className={`grid transition-[grid-template-rows] duration-300 ${expanded ? "grid-rows-[1fr]" : "grid-rows-[0fr]"}`}>
        <div className="min-h-0 overflow-hidden">
          {!expanded ? null : props.count === 0 ? (
            <div className="px-8 py-1.5 text-12 text-ink-faint">{t("main.category.emptyFolder", { defaultValue: "空文件夹" })}</div>
          ) : (
            props.children
          )}
        </div>
      </div>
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
        if (isComposingKey(e.nativeEvent)) return;
        if (isEnterKey(e.nativeEvent)) {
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
