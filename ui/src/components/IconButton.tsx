import type { MouseEvent, ReactNode } from "react";

export interface IconButtonProps {
  /** Shown as the tooltip and read as the button's name. */
  title: string;
  onClick(): void;
  disabled?: boolean;
  /** The press leaves the focus where it is (a field it commits is not left first). */
  keepFocus?: boolean;
  children: ReactNode;
  [data: `data-${string}`]: string;
}

const keepFocusOnPress = (e: MouseEvent) => e.preventDefault();

/**
 * A square button showing a stroked 24×24 icon drawn by its children; the caller
 * sets the look (`className`), the icon's size, its stroke width and whether the
 * strokes join round.
 */
export function IconButton({
  title,
  onClick,
  disabled,
  keepFocus,
  className,
  iconSize,
  strokeWidth,
  roundJoins = true,
  children,
  ...rest
}: IconButtonProps & { className: string; iconSize: number; strokeWidth: number; roundJoins?: boolean }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onMouseDown={keepFocus ? keepFocusOnPress : undefined}
      onClick={onClick}
      {...rest}
      className={className}
    >
      <svg
        width={iconSize}
        height={iconSize}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin={roundJoins ? "round" : undefined}
        aria-hidden
      >
        {children}
      </svg>
    </button>
  );
}
