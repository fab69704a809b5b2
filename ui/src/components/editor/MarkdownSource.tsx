// The Markdown editor's source: a text area that React never writes into while the
// user types. React's controlled text area compares and rewrites its value and its
// default value (the whole text, three times) in every keystroke; this one is given
// `value` only when it is not what the area last reported, so a keystroke costs the
// same in a note of ten lines as in one of ten thousand.

import { useLayoutEffect, useRef, type ClipboardEvent, type CSSProperties, type RefObject } from "react";
import { historyCommandOf } from "../../lib/input";

export interface MarkdownSourceProps {
  areaRef: RefObject<HTMLTextAreaElement | null>;
  value: string;
  onChange(text: string): void;
  onInput?(): void;
  placeholder?: string;
  style: CSSProperties;
  onScroll(): void;
  onPaste?(event: ClipboardEvent<HTMLTextAreaElement>): void;
}

export function MarkdownSource(props: MarkdownSourceProps) {
  const area = props.areaRef;
  // The text this area last reported: it shows it already.
  const reported = useRef<string | null>(null);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element || props.value === reported.current) return;
    reported.current = null;
    if (element.value !== props.value) element.value = props.value;
  }, [area, props.value]);

  const report = (text: string) => {
    reported.current = text;
    props.onChange(text);
  };

  return (
    <textarea
      ref={area}
      className="zindle-md-source"
      data-md-source="true"
      spellCheck={false}
      placeholder={props.placeholder}
      style={props.style}
      onChange={(event) => {
        report(event.target.value);
        props.onInput?.();
      }}
      onScroll={props.onScroll}
      onKeyDown={(event) => {
        const history = historyCommandOf(event);
        if (!history) return;
        event.preventDefault();
        try {
          document.execCommand(history);
        } catch {
          // nothing to undo or redo
        }
        if (event.currentTarget.value !== props.value) report(event.currentTarget.value);
        props.onInput?.();
      }}
      onPaste={props.onPaste}
    />
  );
}
