// The read-only note card of a desktop tile: the note's title and content on the
// paper, in the tile's border and corner colours, with the tile's buttons above it.

import { useMemo, type CSSProperties, type HTMLAttributes, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { sanitizeNoteHtml } from "../../lib/noteSanitizer";
import { tileCardColors } from "../../lib/tileCard";
import { DEFAULT_TILE_COLOR } from "../../lib/tileColor";
import { MarkdownPreview } from "../editor";

export interface NoteCardProps extends Omit<HTMLAttributes<HTMLDivElement>, "title" | "content"> {
  title?: string;
  content: string;
  tileColor?: string;
  /** px; the notepad surface passes the whole window width. */
  width?: number | string;
  fontSize?: number;
  renderMarkdown?: boolean;
  imageBaseDir?: string | null;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

const CORNERS: { at: CSSProperties; path: string }[] = [
  { at: { top: 6, left: 6 }, path: "M0 8L0 0L8 0" },
  { at: { top: 6, right: 6 }, path: "M0 0L8 0L8 8" },
  { at: { bottom: 6, left: 6 }, path: "M0 0L0 8L8 8" },
  { at: { bottom: 6, right: 6 }, path: "M8 0L8 8L0 8" },
];

/** The four corner strokes of a tile card. */
export function TileCornerMarks({ color }: { color: string }) {
  return (
    <>
      {CORNERS.map(({ at, path }) => (
        <svg
          key={path}
          data-tile-corner-mark="true"
          aria-hidden
          width={8}
          height={8}
          viewBox="0 0 8 8"
          className="pointer-events-none absolute overflow-visible"
          style={at}
        >
          <path d={path} fill="none" stroke={color} strokeWidth={0.8} strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      ))}
    </>
  );
}

export function NoteCard({
  title,
  content,
  tileColor = DEFAULT_TILE_COLOR,
  width = 260,
  fontSize = 14,
  renderMarkdown = false,
  imageBaseDir,
  className = "",
  style,
  children,
  ...rest
}: NoteCardProps) {
  const { t } = useTranslation();
  const colors = useMemo(() => tileCardColors(tileColor), [tileColor]);
  const html = useMemo(() => (renderMarkdown ? "" : sanitizeNoteHtml(content)), [content, renderMarkdown]);
  return (
    <div
      {...rest}
      className={`app-surface-frame group relative overflow-hidden bg-paper shadow-[0_2px_10px_var(--color-shadow)] transition-shadow duration-300 ease-in-out select-none hover:shadow-[0_6px_22px_var(--color-shadow-deep)] ${className}`}
      style={{ width, border: `1px solid ${colors.border}`, ...style }}
    >
      <div className="tile-scroll h-full overflow-y-auto p-4" data-tile-card-body="">
        {title && (
          <div className="font-display mb-3 font-bold text-ink" style={{ fontSize: fontSize + 1 }} data-tile-card-title="">
            {title}
          </div>
        )}
        {content ? (
          renderMarkdown ? (
            <MarkdownPreview content={content} fontSize={fontSize} renderHtml={false} imageBaseDir={imageBaseDir} />
          ) : (
            <div className="tile-html" style={{ fontSize }} data-tile-card-content="" dangerouslySetInnerHTML={{ __html: html }} />
          )
        ) : (
          <div className="flex h-full items-center justify-center" style={{ color: colors.emptyText, fontSize }} data-tile-card-empty="">
            {t("tile.empty", { defaultValue: "空" })}
          </div>
        )}
      </div>
      <TileCornerMarks color={colors.corner} />
      {children}
    </div>
  );
}
