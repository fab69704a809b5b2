import { useLayoutEffect, useRef, useState } from "react";

export interface SegmentedOption<V extends string> {
  value: V;
  label: string;
}

interface Props<V extends string> {
  options: readonly SegmentedOption<V>[];
  value: V;
  onChange: (value: V) => void;
  className?: string;
  buttonClassName?: string;
}

interface Highlight {
  left: number;
  top: number;
  width: number;
  height: number;
}

const EASE = "cubic-bezier(0.22, 1, 0.36, 1)";

/** A row of equal buttons with a highlight that slides under the chosen one. */
export function SegmentedControl<V extends string>({ options, value, onChange, className = "", buttonClassName = "h-7" }: Props<V>) {
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  const [highlight, setHighlight] = useState<Highlight | null>(null);
  const [animate, setAnimate] = useState(false);

  useLayoutEffect(() => {
    const button = buttons.current.get(value);
    if (!button) {
      setHighlight(null);
      return;
    }
    setHighlight({ left: button.offsetLeft, top: button.offsetTop, width: button.offsetWidth, height: button.offsetHeight });
  }, [value, options]);

  useLayoutEffect(() => {
    if (!highlight || animate) return;
    const frame = requestAnimationFrame(() => setAnimate(true));
    return () => cancelAnimationFrame(frame);
  }, [highlight, animate]);

  return (
    <div role="radiogroup" className={`relative flex rounded-lg bg-paper-warm p-0.5 ${className}`}>
      {highlight && (
        <span
          aria-hidden
          className="segmented-highlight absolute rounded-md bg-card shadow-sm"
          style={{
            ...highlight,
            transition: animate ? ["left", "top", "width", "height"].map((p) => `${p} 0.25s ${EASE}`).join(", ") : "none",
          }}
        />
      )}
      {options.map((option) => {
        const selected = option.value === value;
        return (
          <button
            key={option.value}
            ref={(el) => {
              if (el) buttons.current.set(option.value, el);
              else buttons.current.delete(option.value);
            }}
            type="button"
            role="radio"
            aria-checked={selected}
            className={`relative z-[1] flex-1 px-2 text-12 ${selected ? "font-medium text-bamboo" : "text-ink-soft"} ${buttonClassName}`}
            onClick={() => onChange(option.value)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
