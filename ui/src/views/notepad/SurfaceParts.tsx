// The small parts of the notepad and note tile: their buttons, the title field, and
// the editor for the note's format with its picture paste and drop.

import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  handleMarkdownPaste,
  handleRichTextDragOver,
  handleRichTextDrop,
  handleRichTextPaste,
  insertMarkdownPictures,
  MarkdownEditor,
  RichTextEditor,
  storeImages,
  type MarkdownIntakeHost,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../../components/editor";
import type { NoteFormat } from "../../lib/noteTypes";
import { isComposingKey } from "../../lib/input";

export function NoteIcon() {
  return (
    <svg width={13} height={13} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
      <path d="M6 3h9l4 4v14H6z" />
      <path d="M9 11h7M9 15h5" />
    </svg>
  );
}

/** A small button of the surface: what it does, its content and its data attributes. */
interface SurfaceButtonProps {
  onClick(): void;
  children: ReactNode;
  [data: `data-${string}`]: string;
}

export function TileButton({ title, onClick, children, ...data }: SurfaceButtonProps & { title: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      className="flex h-6 w-6 items-center justify-center rounded-full text-ink-soft hover:bg-paper-deep/60"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      {...data}
    >
      <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden>
        {children}
      </svg>
    </button>
  );
}

export function TabButton({ active, onClick, children, ...data }: SurfaceButtonProps & { active: boolean }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      className={`rounded-md px-2 py-0.5 text-12 ${active ? "bg-bamboo-mist text-bamboo" : "text-ink-soft hover:bg-paper-deep/50"}`}
      onClick={onClick}
      {...data}
    >
      {children}
    </button>
  );
}

export function SurfaceTitle({
  value,
  fontSize,
  onChange,
  onLeave,
}: {
  value: string;
  fontSize: number;
  onChange(title: string): void;
  /** Enter or the down arrow: on into the text. */
  onLeave(): void;
}) {
  const { t } = useTranslation();
  return (
    <input
      value={value}
      data-surface-title=""
      placeholder={t("notepad.placeholder.title", { defaultValue: "标题（可选）" })}
      className="w-full bg-transparent font-display font-semibold text-ink outline-none placeholder:text-ink-faint"
      style={{ fontSize: fontSize + 1 }}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (isComposingKey(e.nativeEvent)) return;
        if (e.key === "Enter" || e.key === "ArrowDown") {
          e.preventDefault();
          onLeave();
        }
      }}
    />
  );
}

export interface SurfaceEditorProps {
  format: NoteFormat;
  content: string;
  noteId: string | null;
  fontSize: number;
  baseDir: string | null;
  /** The rich-text editor's markup as it loaded or changed. */
  onRichChange(html: string): void;
  onRichLoaded(html: string): void;
  onMarkdownChange(text: string): void;
  onReady(handle: RichTextEditorHandle): void;
  intake: RichTextIntakeHost;
  markdownIntake: MarkdownIntakeHost;
}

/** The editor for the note's format: Markdown source, or rich text without a toolbar. */
export function SurfaceEditor(props: SurfaceEditorProps) {
  const { t } = useTranslation();
  const placeholder = t("notepad.placeholder.content", { defaultValue: "写点什么……" });
  if (props.format === "markdown") {
    return (
      <MarkdownEditor
        value={props.content}
        onChange={props.onMarkdownChange}
        fontSize={props.fontSize}
        lineHeight={1.9}
        showModeBar={false}
        viewMode="edit"
        imageBaseDir={props.baseDir}
        placeholder={placeholder}
        onPaste={(e) =>
          handleMarkdownPaste(e, (files) => void insertMarkdownPictures((id, dir) => storeImages(files, id, dir), props.markdownIntake))
        }
        className="h-full"
      />
    );
  }
  return (
    <RichTextEditor
      value={props.content}
      onChange={props.onRichChange}
      onLoaded={(_value, html) => props.onRichLoaded(html)}
      showToolbar={false}
      fontSize={props.fontSize}
      firstLineIndent={0}
      noteId={props.noteId}
      placeholder={placeholder}
      onReady={props.onReady}
      onPaste={(e) => handleRichTextPaste(e, props.intake)}
      onDragOver={handleRichTextDragOver}
      onDrop={(e) => handleRichTextDrop(e, props.intake)}
      className="h-full"
    />
  );
}
