// The search inside the open note: a button that opens a field with the hit counter,
// previous/next and close. The marks live in the rich-text editor's element.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { clearSearchMarks, markSearchHits, stepSearchHit } from "../../lib/searchMarks";
import { IconButton } from "../IconButton";
import { isComposingKey } from "../../lib/input";

export interface InNoteSearchState {
  open: boolean;
  query: string;
  count: number;
  index: number;
  focusOnOpen: boolean;
}

const CLOSED: InNoteSearchState = { open: false, query: "", count: 0, index: -1, focusOnOpen: false };
const CARRY_TRIES = 25;
const CARRY_EVERY_MS = 200;

/**
 * The in-note search bound to the editor element. `carryOver` is called when a note
 * opens: with a sidebar query the bar opens without focus and marks that query as soon
 * as the editor shows text; with a blank one the marks go.
 */
export function useInNoteSearch(root: () => HTMLElement | null, openId: string | null) {
  const [state, setState] = useState<InNoteSearchState>(CLOSED);
  const carryTimer = useRef<ReturnType<typeof setInterval> | null>(null);

  const stopCarry = () => {
    if (carryTimer.current !== null) clearInterval(carryTimer.current);
    carryTimer.current = null;
  };

  const remark = useCallback(
    (query: string) => {
      const el = root();
      const count = el ? markSearchHits(el, query) : 0;
      setState((s) => ({ ...s, query, count, index: count > 0 ? 0 : -1 }));
      return count;
    },
    [root],
  );

  useEffect(() => {
    if (state.open) remark(state.query);
    // Re-mark when the query or the open note changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.open, state.query, openId]);

  useEffect(() => () => stopCarry(), []);

  const openBar = () => setState((s) => ({ ...s, open: true, focusOnOpen: true }));
  const close = () => {
    stopCarry();
    const el = root();
    if (el) clearSearchMarks(el);
    setState(CLOSED);
  };
  const setQuery = (query: string) => setState((s) => ({ ...s, query }));
  const step = (delta: number) => {
    const el = root();
    if (!el || state.count === 0) return;
    const index = stepSearchHit(el, state.index + delta);
    setState((s) => ({ ...s, index }));
  };
  const carryOver = (sidebarQuery: string) => {
    stopCarry();
    if (sidebarQuery.trim() === "") {
      const el = root();
      if (el) clearSearchMarks(el);
      return;
    }
    setState((s) => ({ ...s, open: true, focusOnOpen: false, query: sidebarQuery }));
    let tries = 0;
    carryTimer.current = setInterval(() => {
      tries += 1;
      const el = root();
      const hasText = !!el && (el.textContent ?? "").length > 0;
      const count = hasText ? remark(sidebarQuery) : 0;
      if ((hasText && count > 0) || tries >= CARRY_TRIES) stopCarry();
    }, CARRY_EVERY_MS);
  };
  const closeQuietly = () => {
    stopCarry();
    setState(CLOSED);
  };

  return { state, openBar, close, closeQuietly, setQuery, step, carryOver };
}

export function InNoteSearchBar({
  search,
  disabled,
}: {
  search: ReturnType<typeof useInNoteSearch>;
  disabled: boolean;
}) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const { state } = search;

  useEffect(() => {
    if (state.open && state.focusOnOpen) input.current?.focus();
  }, [state.open, state.focusOnOpen]);

  if (!state.open) {
    return (
      <IconButton
        data-note-search-open=""
        disabled={disabled}
        title={t("main.editor.search", { defaultValue: "搜索本文" })}
        onClick={search.openBar}
        className="flex h-7 w-7 items-center justify-center rounded-lg text-ink-soft hover:bg-paper-deep/60 disabled:opacity-40"
        iconSize={15}
        strokeWidth={1.8}
        roundJoins={false}
      >
        <circle cx="11" cy="11" r="6" />
        <path d="m20 20-4.5-4.5" />
      </IconButton>
    );
  }
  const keep = (e: ReactMouseEvent) => e.preventDefault();
  return (
    <div className="flex h-7 items-center gap-1 rounded-lg border border-paper-deep bg-card px-2" data-note-search="">
      <input
        ref={input}
        data-note-search-input=""
        value={state.query}
        onChange={(e) => search.setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (isComposingKey(e.nativeEvent)) return;
          if (e.key === "Enter") {
            e.preventDefault();
            search.step(e.shiftKey ? -1 : 1);
          } else if (e.key === "Escape") search.close();
        }}
        placeholder={t("main.editor.searchPlaceholder", { defaultValue: "搜索本文…" })}
        className="w-32 bg-transparent text-12 text-ink outline-none placeholder:text-ink-faint"
      />
      {state.count > 0 && (
        <span className="text-11 text-ink-faint tabular-nums" data-note-search-counter="">
          {state.index + 1}/{state.count}
        </span>
      )}
      {state.count > 1 && (
        <>
          <button type="button" onMouseDown={keep} onClick={() => search.step(-1)} title={t("main.editor.searchPrev", { defaultValue: "上一个" })} className="rounded px-0.5 text-ink-faint hover:bg-paper-deep">
            ‹
          </button>
          <button type="button" onMouseDown={keep} onClick={() => search.step(1)} title={t("main.editor.searchNext", { defaultValue: "下一个" })} className="rounded px-0.5 text-ink-faint hover:bg-paper-deep">
            ›
          </button>
        </>
      )}
      <button type="button" onMouseDown={keep} onClick={search.close} title={t("main.editor.searchClose", { defaultValue: "关闭搜索" })} className="rounded px-0.5 text-ink-faint hover:bg-paper-deep">
        ×
      </button>
    </div>
  );
}
