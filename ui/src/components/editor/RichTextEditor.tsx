// RichTextEditor: the editing surface of rich-text notes (note HTML dialect). A
// content-editable region driven by the engine's standard commands plus its own
// checklists, URL links, font sizes, colours, image tools and copy. The host owns the
// note: it passes the HTML in (`value`), receives every change (`onChange`; a big
// note's once typing pauses, see useSurfaceValue) and handles paste, drop, double
// click and the context menu itself. The surface is an island React never writes
// into: its content changes only by the user, the engine and `useSurfaceValue`.

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  type ClipboardEvent as ReactClipboardEvent,
  type DragEvent as ReactDragEvent,
  type FormEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from "react";
import { useTranslation } from "react-i18next";
import { markChecklistLine, toggleChecked } from "../../lib/checklist";
import { clampLineHeight } from "../../lib/theme";
import { linkUrlAtCaret, linkifyUrls } from "../../lib/urlLinks";
import { fieldEdited } from "./editingEngine";
import { ImageToolButtons } from "./ImageToolButtons";
import { hideFromReactSelection } from "./reactSelection";
import { useRichTextHandle, type RichTextEditorHandle } from "./richTextHandle";
import { RichTextToolbar } from "./RichTextToolbar";
import { selectionToPlainText } from "./selectionText";
import { handleSurfaceKeyDown } from "./surfaceKeys";
import { useFormatCommands } from "./useFormatCommands";
import { useFormatState } from "./useFormatState";
import { useImageTools } from "./useImageTools";
import { useSurfaceValue } from "./useSurfaceValue";
import "./editor.css";

export type { RichTextEditorHandle };

export interface RichTextEditorProps {
  value: string;
  onChange(html: string): void;
  /**
   * A `value` was loaded and is shown as `html`: the surface's own clean-up of it
   * (sanitising, bare addresses made links). Called before that form is reported
   * through `onChange`, so a host can tell it from the user's edits.
   */
  onLoaded?(value: string, html: string): void;
  onInput?(): void;
  fontSize?: number;
  lineHeight?: number;
  firstLineIndent?: number;
  placeholder?: string;
  className?: string;
  showToolbar?: boolean;
  noteId?: string | null;
  onReady?(handle: RichTextEditorHandle): void;
  onPaste?(event: ReactClipboardEvent<HTMLDivElement>): void;
  onDrop?(event: ReactDragEvent<HTMLDivElement>): void;
  onDragOver?(event: ReactDragEvent<HTMLDivElement>): void;
  onClick?(event: ReactMouseEvent<HTMLDivElement>): void;
  onDoubleClick?(event: ReactMouseEvent<HTMLDivElement>): void;
  onPickImage?(): void;
  hideInsertImage?: boolean;
  onInsertImageMenu?(button: HTMLButtonElement): void;
}

export function RichTextEditor(props: RichTextEditorProps) {
  const { t } = useTranslation();
  const urlLabel = t("main.editor.urlLabel", { defaultValue: "【网址】" });
  const surfaceRef = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const labelRef = useRef(urlLabel);
  labelRef.current = urlLabel;
  const enterPending = useRef(false);
  const resizingRef = useRef<() => boolean>(() => false);

  useLayoutEffect(() => {
    if (surfaceRef.current) hideFromReactSelection(surfaceRef.current);
  }, []);

  const value = useSurfaceValue(surfaceRef, props, { urlLabel: labelRef, isResizing: () => resizingRef.current() });
  const { emit } = value;
  const images = useImageTools(surfaceRef, emit, { noteId: props.noteId, onInput: props.onInput });
  resizingRef.current = images.isResizing;
  const format = useFormatState(surfaceRef, props.noteId);
  const { toolbar, block, menus, refreshToolbar } = format;

  const focusSurface = useCallback(() => {
    const surface = surfaceRef.current;
    if (surface && document.activeElement !== surface) surface.focus({ preventScroll: true });
  }, []);

  const commands = useFormatCommands({ surfaceRef, format, emit, focusSurface });
  const { runToolbarCommand } = commands;
  const handle = useRichTextHandle({ surfaceRef, urlLabel: labelRef, format, emit, focusSurface });

  useEffect(() => {
    propsRef.current.onReady?.(handle);
  }, [handle]);

  // ---- surface events ----

  const onInputEvent = (event: FormEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    fieldEdited(surface, (event.nativeEvent as InputEvent).inputType ?? "");
    if (enterPending.current) {
      enterPending.current = false;
      markChecklistLine(surface);
      refreshToolbar();
    }
    linkUrlAtCaret(surface, labelRef.current, false);
    value.changed();
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    if (!surface) return;
    handleSurfaceKeyDown(event, {
      surface,
      urlLabel: labelRef.current,
      emit,
      refreshToolbar,
      setEnterPending: (pending) => {
        enterPending.current = pending;
      },
      undo: handle.undo,
      redo: handle.redo,
    });
  };

  const onBlur = () => {
    const surface = surfaceRef.current;
    if (!surface) return;
    linkifyUrls(surface, labelRef.current);
    emit();
  };

  const onClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    const box = (event.target as Element).closest?.("[data-zindle-todo-box]");
    if (surface && box && surface.contains(box)) {
      toggleChecked(box);
      emit();
    }
    propsRef.current.onClick?.(event);
  };

  const onCopy = (event: ReactClipboardEvent<HTMLDivElement>) => {
    const surface = surfaceRef.current;
    const selection = document.getSelection();
    if (!surface || !selection || selection.rangeCount === 0 || selection.isCollapsed) return;
    const range = selection.getRangeAt(0);
    if (!surface.contains(range.commonAncestorContainer)) return;
    const text = selectionToPlainText(range);
    if (text === undefined) return;
    const holder = document.createElement("div");
    holder.appendChild(range.cloneContents());
    event.preventDefault();
    event.clipboardData.setData("text/plain", text);
    event.clipboardData.setData("text/html", holder.innerHTML);
  };

  const lineHeight = clampLineHeight(props.lineHeight ?? 1.9);
  useLayoutEffect(() => {
    surfaceRef.current?.style.setProperty("line-height", String(lineHeight), "important");
  }, [lineHeight]);

  const showToolbar = props.showToolbar ?? true;
  const showInsertImage = !!props.onPickImage && !props.hideInsertImage;

  return (
    <div className="zindle-rich-editor" data-rich-editor="true">
      {showToolbar && (
        <RichTextToolbar
          state={toolbar}
          block={block}
          highlightActive={!!toolbar.highlight || !!format.refs.lastHighlight.current}
          openMenu={menus}
          showInsertImage={showInsertImage}
          onInsertImage={(button) => {
            if (propsRef.current.onInsertImageMenu) propsRef.current.onInsertImageMenu(button);
            else propsRef.current.onPickImage?.();
          }}
          onCommand={(command) => runToolbarCommand(command)}
          onChecklist={commands.onChecklist}
          onMenuButtonDown={commands.onMenuButtonDown}
          onToggleMenu={commands.onToggleMenu}
          onChooseSize={commands.onChooseSize}
          onChooseColor={(color) => commands.onChooseColor(color, toolbar.color)}
          onResetColor={commands.onResetColor}
          onChooseHighlight={(color) => commands.onChooseHighlight(color, toolbar.highlight)}
          onClearHighlight={commands.onClearHighlight}
        />
      )}
      <div className="zindle-rich-body">
        <div
          ref={surfaceRef}
          className={`zindle-rich-surface${props.className ? ` ${props.className}` : ""}`}
          contentEditable
          suppressContentEditableWarning
          spellCheck={false}
          role="textbox"
          aria-multiline="true"
          data-rich-surface="true"
          data-empty={value.empty ? "true" : "false"}
          data-placeholder={props.placeholder ?? ""}
          style={{
            fontSize: props.fontSize ?? 14,
            ["--first-indent" as string]: `${props.firstLineIndent ?? 0}em`,
          }}
          onInput={onInputEvent}
          onKeyDown={onKeyDown}
          onBlur={onBlur}
          onClick={onClick}
          onCopy={onCopy}
          onPaste={props.onPaste}
          onDrop={props.onDrop}
          onDragOver={props.onDragOver}
          onDoubleClick={props.onDoubleClick}
          onMouseMove={images.onMouseMove}
          onMouseLeave={images.onMouseLeave}
          onScroll={() => images.showTools(null)}
          onPointerDown={() => {
            format.refs.snapshot.current = null;
          }}
        />
        {images.imageBox && (
          <div ref={images.toolsRef} className="zindle-image-tools" onMouseLeave={() => !images.isResizing() && images.showTools(null)}>
            <ImageToolButtons
              box={images.imageBox}
              keepFocus
              onRemove={images.onRemoveImage}
              onResizeDown={images.onResizeDown}
              onResizeMove={images.onResizeMove}
              onResizeEnd={images.onResizeEnd}
            />
          </div>
        )}
      </div>
    </div>
  );
}

export default RichTextEditor;
