// The rich-text surface's markup in and out. `value` is loaded (sanitised, bare
// addresses made links) when it is not what the surface last reported; every change
// is reported through `onChange`. A small note reports each change at once. A big one
// (LARGE_TEXT characters of markup or more) is written out only once typing pauses
// (usePausedReport): reading megabytes of markup and handing them on inside each
// keystroke is what made typing in it slow. Before anything can leave the note the
// pending change is reported first, synchronously; the host's own reads of the
// surface (`element().innerHTML`) always see the text as typed.

import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { LARGE_TEXT } from "../../hooks/useSettledText";
import { getCaretTextOffset, setCaretTextOffset } from "../../lib/caretOffset";
import { isBlankText } from "../../lib/noteDialect";
import { sanitizeNoteHtml } from "../../lib/noteSanitizer";
import { stripSearchMarks } from "../../lib/searchMarks";
import { linkifyUrls } from "../../lib/urlLinks";
import { useOffscreenBlocks } from "./offscreenBlocks";
import { usePausedReport } from "./usePausedReport";

export { REPORT_LATEST_MS, REPORT_QUIET_MS } from "./usePausedReport";

export interface SurfaceValueProps {
  value: string;
  noteId?: string | null;
  onChange(html: string): void;
  onLoaded?(value: string, html: string): void;
  onInput?(): void;
}

export interface SurfaceValue {
  /** No text and no picture, rule, table or checklist box: the placeholder shows. */
  empty: boolean;
  /** Reads the markup out and reports it now (and drops a pending report). */
  emit(): void;
  /** The surface changed by typing: reported now, or for a big note once typing pauses. */
  changed(): void;
  /** Reports a pending change now; nothing when none is pending. */
  flush(): void;
}

/** No text but white space, and no picture, rule, table or checklist line; stops at the first text. */
function blankSurface(surface: HTMLElement): boolean {
  const texts = surface.ownerDocument.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    if (!isBlankText(node.nodeValue ?? "")) return false;
  }
  return !surface.querySelector("img, hr, table, [data-zindle-todo]");
}

export function useSurfaceValue(
  surfaceRef: RefObject<HTMLDivElement | null>,
  props: SurfaceValueProps,
  options: { urlLabel: RefObject<string>; isResizing(): boolean },
): SurfaceValue {
  const propsRef = useRef(props);
  propsRef.current = props;
  const [empty, setEmpty] = useState(true);
  // The markup last reported through onChange: when it comes back as the value, the
  // surface already shows it (unless edited since), so it is not read out again.
  const emitted = useRef<string | null>(null);
  // The length of the markup last loaded or read out: what decides "big".
  const size = useRef(0);
  const shownNote = useRef(props.noteId);
  const emitRef = useRef<() => void>(() => {});
  const { cancel, schedule, pending, flush } = usePausedReport(() => emitRef.current(), surfaceRef);
  const { setBig } = useOffscreenBlocks(surfaceRef);

  const updateEmpty = useCallback(() => {
    const surface = surfaceRef.current;
    if (surface) setEmpty(blankSurface(surface));
  }, [surfaceRef]);

  const emit = useCallback(() => {
    cancel();
    const surface = surfaceRef.current;
    if (!surface) return;
    updateEmpty();
    const html = surface.innerHTML;
    size.current = html.length;
    setBig(html.length >= LARGE_TEXT);
    emitted.current = html;
    propsRef.current.onChange(html);
    propsRef.current.onInput?.();
  }, [cancel, surfaceRef, updateEmpty, setBig]);
  emitRef.current = emit;

  const changed = useCallback(() => {
    if (size.current < LARGE_TEXT) emit();
    else schedule();
  }, [emit, schedule]);

  useLayoutEffect(() => {
    const surface = surfaceRef.current;
    if (!surface || options.isResizing()) return;
    const sameNote = shownNote.current === props.noteId;
    shownNote.current = props.noteId;
    if (pending()) {
      // Typing not reported yet wins over a new value of the same note (the host would
      // have kept the value back had it known); another note's value drops it, as the
      // host read the surface before it moved on.
      if (sameNote) {
        emit();
        return;
      }
      cancel();
    }
    if (props.value === emitted.current || props.value === surface.innerHTML) return;
    // The report comes back without the search marks it held: the surface shows it, and
    // loading it again would drop the marks and the engine's undo steps of the typing.
    if (emitted.current !== null && emitted.current.includes("<mark") && props.value === stripSearchMarks(emitted.current)) return;
    emitted.current = null;
    const clean = sanitizeNoteHtml(props.value);
    size.current = clean.length;
    if (clean === surface.innerHTML) {
      propsRef.current.onLoaded?.(props.value, clean);
      return;
    }
    const focused = document.activeElement === surface || surface.contains(document.activeElement);
    const offset = focused ? getCaretTextOffset(surface) : undefined;
    surface.innerHTML = clean;
    setBig(clean.length >= LARGE_TEXT);
    if (offset !== undefined) setCaretTextOffset(surface, offset);
    updateEmpty();
    const linked = linkifyUrls(surface, options.urlLabel.current);
    propsRef.current.onLoaded?.(props.value, surface.innerHTML);
    if (linked) emit();
    // Loads the text when the value changes; the picture tools are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.value, props.noteId, emit, updateEmpty]);

  return { empty, emit, changed, flush };
}
