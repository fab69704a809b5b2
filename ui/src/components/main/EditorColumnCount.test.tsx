import { act, fireEvent, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

// The texts counts were started for, and per count the slices it has counted so far.
const counted = vi.hoisted(() => ({ texts: [] as string[], slices: [] as number[] }));
vi.mock("../../lib/charCount", async (actual) => {
  const real = await actual<typeof import("../../lib/charCount")>();
  return {
    ...real,
    noteCharCount: (display: string, markdown: boolean) => {
      counted.texts.push(display);
      return real.noteCharCount(display, markdown);
    },
    startNoteCount: (display: string, markdown: boolean) => {
      counted.texts.push(display);
      const count = real.startNoteCount(display, markdown);
      const index = counted.slices.push(0) - 1;
      return {
        step: () => ((counted.slices[index] += 1), count.step()),
        get total() {
          return count.total;
        },
      };
    },
  };
});

import { LARGE_TEXT } from "../../hooks/useSettledText";

// The count itself, not the one that records the hook's calls.
const { COUNT_SLICE, noteCharCount } = await vi.importActual<typeof import("../../lib/charCount")>("../../lib/charCount");
import { COUNT_QUIET_MS, useNoteCharCount } from "./EditorColumnCount";

let area: HTMLDivElement;
let surface: HTMLDivElement;

beforeEach(() => {
  vi.useFakeTimers();
  counted.texts = [];
  counted.slices = [];
  area = document.createElement("div");
  surface = document.createElement("div");
  area.append(surface);
  document.body.append(area);
});

afterEach(() => {
  area.remove();
  vi.useRealTimers();
});

const mount = (display: string, markdown: boolean) => {
  const editorArea = { current: area };
  return renderHook(({ text }) => useNoteCharCount(text, markdown, editorArea), { initialProps: { text: display } });
};

/** A big note's text after `keys` more keys. */
const bigHtml = (keys: number) => `<p>${"长文".repeat(LARGE_TEXT / 2)}</p><p>${"键".repeat(keys)}</p>`;
const bigMarkdown = (keys: number) => `# 大\n\n${"- 一行 **粗**\n".repeat(LARGE_TEXT / 10)}${"键".repeat(keys)}`;

describe("the meta line's count", () => {
  test("a short text is counted at each change", () => {
    const { result, rerender } = mount("<p>一</p>", false);
    expect(result.current).toBe(1);
    rerender({ text: "<p>一二</p>" });
    expect(result.current).toBe(2);
    expect(counted.texts).toEqual(["<p>一</p>", "<p>一二</p>"]);
  });

  test.each([
    ["rich text", false, bigHtml],
    ["Markdown", true, bigMarkdown],
  ])("a big %s is not counted at each report while keys go on, and once after they stop", async (_, markdown, text) => {
    const { result, rerender } = mount(text(0), markdown);
    await act(() => vi.advanceTimersByTimeAsync(COUNT_QUIET_MS + 100));
    expect(counted.texts).toHaveLength(1);
    expect(result.current).toBe(noteCharCount(text(0), markdown));

    // A key every 150 ms for 6 s; the editor reports the text every 2 s meanwhile.
    let keys = 0;
    for (let at = 150; at <= 6000; at += 150) {
      fireEvent.keyDown(surface, { key: "键" });
      keys += 1;
      if (at % 2000 < 150) rerender({ text: text(keys) });
      await act(() => vi.advanceTimersByTimeAsync(150));
    }
    expect(counted.texts).toHaveLength(1);
    expect(result.current).toBe(noteCharCount(text(0), markdown));

    // The last key's report, then the pause: one count, of the text as it is now.
    rerender({ text: text(keys) });
    await act(() => vi.advanceTimersByTimeAsync(COUNT_QUIET_MS + 100));
    expect(counted.texts).toEqual([text(0), text(keys)]);
    expect(result.current).toBe(noteCharCount(text(keys), markdown));
  });

  test("a key that changes nothing only puts the count off", async () => {
    const { result, rerender } = mount(bigHtml(0), false);
    rerender({ text: bigHtml(1) });
    await act(() => vi.advanceTimersByTimeAsync(COUNT_QUIET_MS - 100));
    fireEvent.keyDown(surface, { key: "ArrowLeft" });
    await act(() => vi.advanceTimersByTimeAsync(COUNT_QUIET_MS - 100));
    expect(counted.texts).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(counted.texts).toEqual([bigHtml(1)]);
    expect(result.current).toBe(noteCharCount(bigHtml(1), false));
  });

  test("a key during a count in slices drops it; the count after the pause is of the new text", async () => {
    // Many short paragraphs, as a big paste makes them.
    const paragraphs = (keys: number) => `${"<p>一段文字 &amp; 😀</p>".repeat(LARGE_TEXT / 10)}<p>${"键".repeat(keys)}</p>`;
    const { result, rerender } = mount(paragraphs(0), false);
    await act(() => vi.advanceTimersByTimeAsync(COUNT_QUIET_MS));
    // Two slices counted (each its own task), the rest still to come.
    await act(() => vi.advanceTimersToNextTimerAsync());
    await act(() => vi.advanceTimersToNextTimerAsync());
    expect(counted.slices).toEqual([2]);
    expect(paragraphs(0).length).toBeGreaterThan(3 * COUNT_SLICE);

    fireEvent.keyDown(surface, { key: "键" });
    rerender({ text: paragraphs(1) });
    await act(() => vi.advanceTimersByTimeAsync(COUNT_QUIET_MS + 100));
    await act(() => vi.runAllTimersAsync());
    // The first count took no slice after the key; the second counted the new text from its start.
    expect(counted.texts).toEqual([paragraphs(0), paragraphs(1)]);
    expect(counted.slices[0]).toBe(2);
    expect(counted.slices[1]).toBeGreaterThanOrEqual(Math.ceil(paragraphs(1).length / COUNT_SLICE));
    expect(result.current).toBe(noteCharCount(paragraphs(1), false));
    expect(result.current).not.toBe(noteCharCount(paragraphs(0), false));
  });
});

describe("the meta line's count while a big text is not counted yet", () => {
  const mountNote = (text: string, note: string, known?: number) => {
    const editorArea = { current: area };
    return renderHook((props: { text: string; note: string; known?: number }) => useNoteCharCount(props.text, false, editorArea, props.note, props.known), {
      initialProps: { text, note, known },
    });
  };

  test("a note that a paste makes big shows its count from before the paste, then its own", async () => {
    const { result, rerender } = mountNote("<p>一二三</p>", "a", 3);
    expect(result.current).toBe(3);
    rerender({ text: bigHtml(0), note: "a", known: 3 });
    expect(result.current).toBe(3);
    await act(() => vi.runAllTimersAsync());
    expect(result.current).toBe(noteCharCount(bigHtml(0), false));
  });

  test("a big note opened after another shows the count stored with it, not the other note's", async () => {
    const { result, rerender } = mountNote("<p>一二三</p>", "a", 3);
    rerender({ text: bigHtml(5), note: "b", known: 777 });
    expect(result.current).toBe(777);
    await act(() => vi.runAllTimersAsync());
    expect(result.current).toBe(noteCharCount(bigHtml(5), false));
    // Back to a big note counted before: its stored count again until it is counted once more.
    rerender({ text: bigHtml(0), note: "c", known: 12 });
    expect(result.current).toBe(12);
  });
});
