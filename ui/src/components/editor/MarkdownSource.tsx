// The Markdown editor's source: a text area that React never writes into while the
// user types. React's controlled text area compares and rewrites its value and its
// default value (the whole text, three times) in every keystroke; this one is given
// `value` only when it is not what the area last reported. A big source (LARGE_TEXT
// characters or more) reports its text once typing pauses (usePausedReport), so the
// window is not rendered again at each keystroke; the host's own reads of the area
// (`value`) always see the text as typed.

import { useLayoutEffect, useRef, type ClipboardEvent, type CSSProperties, type RefObject } from "react";
import { LARGE_TEXT } from "../../hooks/useSettledText";
import { historyCommandOf } from "../../lib/input";
import { fieldEdited, historyStepWithin } from "./editingEngine";
import { usePausedReport } from "./usePausedReport";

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
  const propsRef = useRef(props);
  propsRef.current = props;

  const report = (text: string) => {
    cancel();
    reported.current = text;
    propsRef.current.onChange(text);
    propsRef.current.onInput?.();
  };
  const reportRef = useRef(report);
  reportRef.current = report;
  const { schedule, cancel } = usePausedReport(() => reportRef.current(area.current?.value ?? ""), area);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element || props.value === reported.current) return;
    // Another value (another note, a change made elsewhere): the host read the area first.
    cancel();
    reported.current = null;
    if (element.value !== props.value) element.value = props.value;
  }, [area, cancel, props.value]);

  return (
    <textarea
      ref={area}
      className="zindle-md-source"
      data-md-source="true"
      spellCheck={false}
      placeholder={props.placeholder}
      style={props.style}
      onChange={(event) => {
        fieldEdited(event.currentTarget, (event.nativeEvent as InputEvent).inputType ?? "");
        // The last reported length decides "big": no need to read the text out for it.
        if ((reported.current ?? props.value).length < LARGE_TEXT) report(event.target.value);
        else schedule();
      }}
      onScroll={props.onScroll}
      onKeyDown={(event) => {
        const history = historyCommandOf(event);
        if (!history) return;
        event.preventDefault();
        historyStepWithin(event.currentTarget, history);
        if (event.currentTarget.value !== props.value) report(event.currentTarget.value);
        else props.onInput?.();
      }}
      onPaste={props.onPaste}
    />
  );
}
