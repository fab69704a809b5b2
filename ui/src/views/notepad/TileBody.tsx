// A note tile's body: the note's card, or the note edited in place, with the buttons
// that fold it into a capsule, set its layer and unpin it.

import type { MouseEvent as ReactMouseEvent, ReactNode, RefObject } from "react";
import { useTranslation } from "react-i18next";
import { NoteCard } from "../../components/surfaces/NoteCard";
import { TileLayerMenu } from "../../components/surfaces/TileLayerMenu";
import { exemptFromTileEditing, exemptFromWindowDrag } from "../../lib/notepad";
import type { NoteFormat } from "../../lib/noteTypes";
import { TileButton } from "./SurfaceParts";

export interface TileBodyProps {
  editing: boolean;
  noteId: string | null;
  title: string;
  content: string;
  format: NoteFormat;
  tileColor: string;
  fontSize: number;
  renderMarkdown: boolean;
  baseDir: string | null;
  editorBox: RefObject<HTMLDivElement | null>;
  titleInput: ReactNode;
  editor: ReactNode;
  onDragMouseDown(e: ReactMouseEvent): void;
  /** A double click on the card: editing starts. */
  onStartEditing(): void;
  onFold(): void;
  onUnpin(): void;
}

export function TileBody(props: TileBodyProps) {
  const { t } = useTranslation();
  const { noteId } = props;
  const tileButtons = (
    <div className="absolute top-2 right-2 z-10 flex items-center gap-1 opacity-70 transition-opacity group-hover:opacity-100 hover:opacity-100">
      <TileButton title={t("tile.capsuleCollapse", { defaultValue: "收成胶囊" })} onClick={props.onFold} data-note-tile-capsule="true">
        <path d="M5 12h14" />
      </TileButton>
      <TileLayerMenu layerKey={noteId ?? "note"} />
      <TileButton title={t("tile.unpin", { defaultValue: "取消钉屏" })} onClick={props.onUnpin} data-note-tile-unpin="">
        <path d="M7 7l10 10M17 7L7 17" />
      </TileButton>
    </div>
  );
  const onTileMouseDown = (e: ReactMouseEvent) => {
    if (!exemptFromWindowDrag(e.target)) props.onDragMouseDown(e);
  };
  if (props.editing) {
    return (
      <div
        data-surface-mode="tile"
        data-context-menu="tile"
        data-note-id={noteId ?? ""}
        data-tile-editing="true"
        className="app-surface-frame group relative flex h-full w-full flex-col overflow-hidden border border-paper-deep bg-paper p-4"
        onMouseDown={onTileMouseDown}
      >
        <div className="pr-20">{props.titleInput}</div>
        <div ref={props.editorBox} className="mt-3 min-h-0 flex-1 overflow-y-auto">
          {props.editor}
        </div>
        {tileButtons}
      </div>
    );
  }
  return (
    <NoteCard
      data-surface-mode="tile"
      data-context-menu="tile"
      data-note-id={noteId ?? ""}
      title={props.title.trim() || undefined}
      content={props.content}
      tileColor={props.tileColor}
      width="100%"
      fontSize={props.fontSize}
      renderMarkdown={props.format === "markdown" || props.renderMarkdown}
      imageBaseDir={props.baseDir}
      className="h-full"
      onMouseDown={onTileMouseDown}
      onDoubleClick={(e) => {
        if (exemptFromTileEditing(e.target)) return;
        props.onStartEditing();
      }}
    >
      {tileButtons}
    </NoteCard>
  );
}
