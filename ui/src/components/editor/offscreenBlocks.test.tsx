import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { LARGE_TEXT } from "../../hooks/useSettledText";
import { MAX_SKIPPED_BLOCKS, OFFSCREEN_ATTRIBUTE } from "./offscreenBlocks";
import { RichTextEditor } from "./RichTextEditor";
import { REPORT_LATEST_MS } from "./useSurfaceValue";
import { removeEditingCommands, stubEditingCommands } from "../../test/editingCommands";

// A big note of a few long paragraphs, and a small one.
const PARAGRAPH = `<p>${"a line of a big note, long enough to count. ".repeat(Math.ceil(LARGE_TEXT / 20 / 44))}</p>`;
const BIG = PARAGRAPH.repeat(20);
const SMALL = "<p>a small note</p>";
// A big note of short paragraphs, one more than are skipped.
const SHORT = `<p>${"a short line. ".repeat(Math.ceil(LARGE_TEXT / MAX_SKIPPED_BLOCKS / 14))}</p>`;
const MANY = SHORT.repeat(MAX_SKIPPED_BLOCKS + 1);

beforeEach(() => {
  vi.useFakeTimers();
  stubEditingCommands();
});

afterEach(() => {
  vi.useRealTimers();
  removeEditingCommands();
});

function mount(value: string, noteId = "n1") {
  const changes: string[] = [];
  const editor = (v: string, id: string) => <RichTextEditor value={v} noteId={id} onChange={(html) => changes.push(html)} showToolbar={false} />;
  const view = render(editor(value, noteId));
  const surface = view.container.querySelector<HTMLElement>("[data-rich-surface]")!;
  return { surface, changes, show: (v: string, id = noteId) => view.rerender(editor(v, id)), state: () => surface.getAttribute(OFFSCREEN_ATTRIBUTE) };
}

/** Lets the frames pass in which the blocks are rendered once, and the observer's records come. */
const frames = async (n = 2) => {
  for (let i = 0; i < n; i++) await act(async () => vi.advanceTimersByTime(20));
};

describe("the blocks of a big note off screen are skipped once each was rendered", () => {
  test("a big note is rendered whole first and skips its blocks two frames later; a small one never", async () => {
    const big = mount(BIG);
    expect(big.state()).toBe("measure");
    await frames(1);
    expect(big.state()).toBe("measure");
    await frames(1);
    expect(big.state()).toBe("skip");
    const small = mount(SMALL, "n2");
    await frames();
    expect(small.state()).toBeNull();
  });

  test("blocks coming in later are kept rendered for two frames, the others stay skipped", async () => {
    const { surface, state } = mount(BIG);
    await frames();
    const kept = () => Array.from(document.head.querySelectorAll("style"), (style) => style.textContent ?? "").join("");
    expect(kept()).toBe("");
    // Two blocks after the third (children 4 and 5), then one more after the tenth (child 12).
    surface.children[2].after(document.createElement("p"), document.createElement("p"));
    await act(async () => {});
    expect(kept()).toContain(":nth-child(n + 4):nth-child(-n + 5)");
    surface.children[10].after(document.createElement("div"));
    await act(async () => {});
    expect(kept()).toContain(":nth-child(n + 4):nth-child(-n + 12)");
    expect(state()).toBe("skip");
    await frames();
    expect(kept()).toBe("");
    expect(state()).toBe("skip");
    // A new block holding the caret (Enter) is rendered as the caret's block anyway.
    const line = document.createElement("p");
    line.append("typed");
    surface.children[5].after(line);
    document.getSelection()!.collapse(line.firstChild, 2);
    await act(async () => {});
    expect(kept()).toBe("");
  });

  test("another note: a small one skips nothing, a big one is rendered whole first", async () => {
    const { show, state } = mount(BIG);
    await frames();
    show(SMALL, "n2");
    expect(state()).toBeNull();
    await frames();
    expect(state()).toBeNull();
    show(BIG, "n3");
    await act(async () => {});
    expect(state()).toBe("measure");
    await frames();
    expect(state()).toBe("skip");
    // Another big note: every block of it is new, so all are kept rendered first.
    show(BIG + PARAGRAPH, "n4");
    await act(async () => {});
    expect(document.head.textContent).toContain(":nth-child(n + 1):nth-child(-n + 21)");
    expect(state()).toBe("skip");
  });

  test("a big note of more blocks than are skipped skips none", async () => {
    const { state } = mount(MANY);
    expect(state()).toBeNull();
    await frames();
    expect(state()).toBeNull();
  });

  test("blocks put into a big note past the most skipped stop the skipping at once; taken out, it starts again with the next report", async () => {
    const { surface, state } = mount(BIG);
    await frames();
    expect(state()).toBe("skip");
    // A paste of short paragraphs at the end: the observer's records come before any frame.
    const pasted = document.createRange().createContextualFragment(SHORT.repeat(MAX_SKIPPED_BLOCKS));
    surface.append(pasted);
    await act(async () => {});
    expect(state()).toBeNull();
    expect(document.head.textContent).not.toContain(":nth-child(");
    await frames();
    expect(state()).toBeNull();
    // Undone: the note is big with few blocks again, and skips them once it is read out.
    while (surface.childElementCount > 20) surface.lastElementChild!.remove();
    await act(async () => surface.dispatchEvent(new Event("input", { bubbles: true })));
    await act(async () => vi.advanceTimersByTime(REPORT_LATEST_MS));
    await frames();
    expect(state()).toBe("skip");
  });

  test("the reported markup never holds the skipping", async () => {
    const { surface, changes } = mount(SMALL);
    await frames();
    surface.innerHTML = BIG;
    await act(async () => surface.dispatchEvent(new Event("input", { bubbles: true })));
    await frames();
    expect(surface.getAttribute(OFFSCREEN_ATTRIBUTE)).toBe("skip");
    expect(changes.at(-1)).toBe(BIG);
  });
});
