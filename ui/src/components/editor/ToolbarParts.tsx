// The pieces of the rich text editor's toolbar: its buttons, separators, colour grids
// and the popups that hold the menus. Every one keeps the selection (mouse-down
// default suppressed).

import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { placeEditorPopup } from "../../lib/richTextLayout";

export const keep = (e: React.MouseEvent) => e.preventDefault();

export function ToolButton(props: {
  title: string;
  active?: boolean;
  onClick(e: React.MouseEvent<HTMLButtonElement>): void;
  onPointerDown?(): void;
  buttonRef?: RefObject<HTMLButtonElement | null>;
  menuButton?: boolean;
  name: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      ref={props.buttonRef}
      title={props.title}
      aria-label={props.title}
      aria-pressed={props.active ?? false}
      data-editor-tool={props.name}
      data-editor-menu-button={props.menuButton ? "true" : undefined}
      data-active={props.active ? "true" : "false"}
      className="zindle-tool-button"
      onMouseDown={keep}
      onPointerDown={props.onPointerDown}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function Separator() {
  return <span className="zindle-tool-separator" aria-hidden="true" />;
}

/** A grid of colour swatches (each carries its colour in `swatchAttribute`) over one text button. */
export function PaletteMenu(props: {
  palette: readonly string[];
  swatchAttribute: `data-${string}`;
  gridClassName: string;
  gridStyle?: CSSProperties;
  onChoose(color: string): void;
  /** Set to "true" on the text button. */
  actionAttribute: `data-${string}`;
  actionLabel: string;
  onAction(): void;
}) {
  return (
    <>
      <div className={props.gridClassName} style={props.gridStyle}>
        {props.palette.map((color) => (
          <button
            key={color}
            type="button"
            title={color}
            {...{ [props.swatchAttribute]: color }}
            className="zindle-swatch"
            style={{ background: color }}
            onMouseDown={keep}
            onClick={() => props.onChoose(color)}
          />
        ))}
      </div>
      <button type="button" className="zindle-menu-text-button" {...{ [props.actionAttribute]: "true" }} onMouseDown={keep} onClick={props.onAction}>
        {props.actionLabel}
      </button>
    </>
  );
}

/** A popup under (or above) its button, measured before it is shown. */
export function Popup(props: {
  anchor: HTMLButtonElement | null;
  fixedSize?: { width: number; height: number };
  name: string;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    const popup = ref.current;
    if (!popup || !props.anchor) return;
    const button = props.anchor.getBoundingClientRect();
    const size = props.fixedSize ?? { width: popup.offsetWidth, height: popup.offsetHeight };
    setPosition(placeEditorPopup(button, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [props.anchor, props.fixedSize]);
  return createPortal(
    <div
      ref={ref}
      data-editor-menu={props.name}
      className="zindle-editor-popup"
      onMouseDown={keep}
      style={{
        position: "fixed",
        left: position?.left ?? 0,
        top: position?.top ?? 0,
        visibility: position ? "visible" : "hidden",
        ...(props.fixedSize ? { width: props.fixedSize.width, height: props.fixedSize.height } : {}),
      }}
    >
      {props.children}
    </div>,
    document.body,
  );
}
