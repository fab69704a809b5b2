import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { LARGE_TEXT } from "../../hooks/useSettledText";
import { MarkdownEditor } from "./MarkdownEditor";
import { RichTextEditor } from "./RichTextEditor";
import { REPORT_LATEST_MS, REPORT_QUIET_MS } from "./useSurfaceValue";
import { stripSearchMarks } from "../../lib/searchMarks";
import { removeEditingCommands, stubEditingCommands } from "../../test/editingCommands";

// A note big enough that its changes wait for a pause in typing, and a small one.
const BIG = `<p>${"a long line of a big note. ".repeat(Math.ceil(LARGE_TEXT / 27))}</p>`;
const SMALL = "<p>a small note</p>";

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
  const view = render(
    <div>
      <RichTextEditor value={value} noteId={noteId} onChange={(html) => changes.push(html)} showToolbar={false} />
      <button type="button" data-elsewhere="">list</button>
    </div>,
  );
  const surface = view.container.querySelector<HTMLElement>("[data-rich-surface]")!;
  /** Types a letter at the end of the last paragraph, as the engine would, and fires its input. */
  const type = (letter: string) => {
    const p = surface.querySelector("p")!;
    p.appendChild(document.createTextNode(letter));
    fireEvent.input(surface);
  };
  return { ...view, surface, changes, type };
}

describe("a small note reports each change at once", () => {
  test("typed letters reach the host in the keystroke", () => {
    const { changes, type } = mount(SMALL);
    type("x");
    expect(changes.at(-1)).toBe("<p>a small notex</p>");
    type("y");
    expect(changes).toHaveLength(2);
  });
});

describe("a big note reports typing once it pauses, and before anything can take the text", () => {
  test("letters typed in a row are reported together after the pause", () => {
    const { changes, type } = mount(BIG);
    type("x");
    vi.advanceTimersByTime(REPORT_QUIET_MS - 50);
    type("y");
    expect(changes).toHaveLength(0);
    vi.advanceTimersByTime(REPORT_QUIET_MS);
    expect(changes).toHaveLength(1);
    expect(changes[0].endsWith("xy</p>")).toBe(true);
  });

  test("typing without a pause is still reported within the latest delay", () => {
    const { changes, type } = mount(BIG);
    for (let t = 0; t <= REPORT_LATEST_MS; t += REPORT_QUIET_MS / 2) {
      type("x");
      vi.advanceTimersByTime(REPORT_QUIET_MS / 2);
    }
    expect(changes.length).toBeGreaterThan(0);
  });

  const LEAVING: Array<[string, (view: ReturnType<typeof mount>) => void]> = [
    ["a press outside the surface (the list, a button)", (v) => fireEvent.pointerDown(v.container.querySelector("[data-elsewhere]")!)],
    ["a mouse press outside the surface", (v) => fireEvent.mouseDown(v.container.querySelector("[data-elsewhere]")!)],
    ["Ctrl+S", () => fireEvent.keyDown(window, { key: "s", ctrlKey: true })],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the surface losing the focus", (v) => fireEvent.blur(v.surface)],
    ["the window losing the focus", () => fireEvent.blur(window)],
    ["the window hiding", () => fireEvent(document, new Event("visibilitychange"))],
    ["the page going", () => fireEvent(window, new Event("pagehide"))],
  ];
  test.each(LEAVING)("%s reports the typed text first, synchronously", (_name, leave) => {
    const view = mount(BIG);
    view.type("x");
    view.type("y");
    // A handler of the page that reads what the host holds at that moment.
    let heldWhenHandled: string | undefined;
    const handler = () => (heldWhenHandled = view.changes.at(-1));
    for (const name of ["pointerdown", "mousedown", "keydown", "blur", "pagehide"]) window.addEventListener(name, handler);
    document.addEventListener("visibilitychange", handler);
    leave(view);
    expect(view.changes.at(-1)?.endsWith("xy</p>")).toBe(true);
    if (heldWhenHandled !== undefined) expect(heldWhenHandled.endsWith("xy</p>")).toBe(true);
    for (const name of ["pointerdown", "mousedown", "keydown", "blur", "pagehide"]) window.removeEventListener(name, handler);
    document.removeEventListener("visibilitychange", handler);
  });

  test("a press inside the surface and plain letters leave the report waiting", () => {
    const view = mount(BIG);
    view.type("x");
    fireEvent.pointerDown(view.surface);
    fireEvent.keyDown(window, { key: "y" });
    expect(view.changes).toHaveLength(0);
  });

  test("the handle's host read sees the typed text, and emitNow reports it", () => {
    let handle: { element(): HTMLElement | null; emitNow(): void } | undefined;
    const changes: string[] = [];
    const { container } = render(<RichTextEditor value={BIG} onChange={(h) => changes.push(h)} onReady={(h) => (handle = h)} showToolbar={false} />);
    const surface = container.querySelector<HTMLElement>("[data-rich-surface]")!;
    surface.querySelector("p")!.appendChild(document.createTextNode("z"));
    fireEvent.input(surface);
    expect(handle!.element()!.innerHTML.endsWith("z</p>")).toBe(true);
    handle!.emitNow();
    expect(changes.at(-1)?.endsWith("z</p>")).toBe(true);
  });

  test("another note's value drops the pending report: the host read the surface before it moved on", () => {
    const view = mount(BIG);
    view.type("x");
    view.rerender(
      <div>
        <RichTextEditor value={SMALL} noteId="n2" onChange={(html) => view.changes.push(html)} showToolbar={false} />
      </div>,
    );
    act(() => void vi.advanceTimersByTime(REPORT_LATEST_MS));
    expect(view.changes).toEqual([]);
    expect(view.surface.innerHTML).toBe(SMALL);
  });

  test("a new value of the same note does not replace typing not yet reported", () => {
    const view = mount(BIG);
    view.type("x");
    view.rerender(
      <div>
        <RichTextEditor value="<p>changed elsewhere</p>" noteId="n1" onChange={(html) => view.changes.push(html)} showToolbar={false} />
      </div>,
    );
    expect(view.changes.at(-1)?.endsWith("x</p>")).toBe(true);
    expect(view.surface.textContent!.endsWith("x")).toBe(true);
  });
});

describe("a big Markdown source reports typing once it pauses, and before anything can take the text", () => {
  const BIG_MD = "a line of a big Markdown note\n".repeat(Math.ceil(LARGE_TEXT / 30));
  function mountSource(value: string) {
    const changes: string[] = [];
    const view = render(
      <div>
        <MarkdownEditor value={value} onChange={(text) => changes.push(text)} showModeBar={false} />
        <button type="button" data-elsewhere="">list</button>
      </div>,
    );
    const area = view.container.querySelector("textarea")!;
    const type = (letter: string) => fireEvent.change(area, { target: { value: area.value + letter } });
    return { ...view, area, changes, type };
  }

  test.each([
    ["a small source reports at once", "# small\n", (v: ReturnType<typeof mountSource>) => void v, 1],
    ["a big one waits for the pause", BIG_MD, (v: ReturnType<typeof mountSource>) => void v, 0],
    ["a big one reports after the pause", BIG_MD, () => void vi.advanceTimersByTime(REPORT_QUIET_MS), 1],
    ["a press outside reports it first", BIG_MD, (v: ReturnType<typeof mountSource>) => void fireEvent.pointerDown(v.container.querySelector("[data-elsewhere]")!), 1],
    ["Ctrl+S reports it first", BIG_MD, () => void fireEvent.keyDown(window, { key: "s", ctrlKey: true }), 1],
    ["the window hiding reports it first", BIG_MD, () => void fireEvent(document, new Event("visibilitychange")), 1],
  ])("%s", (_name, value, then, reports) => {
    const view = mountSource(value);
    view.type("x");
    then(view);
    expect(view.changes).toHaveLength(reports);
    if (reports) expect(view.changes[0]).toBe(value + "x");
  });
});

describe("search marks in the surface while typing", () => {
  // The note takes the report without its marks, and gives that back as the value.
  test("the reported text coming back without the marks leaves the surface as it is, marks, nodes and all", () => {
    const changes: string[] = [];
    const editor = (value: string) => <RichTextEditor value={value} noteId="n1" onChange={(html) => changes.push(html)} showToolbar={false} />;
    const view = render(editor("<p>one two</p>"));
    const surface = view.container.querySelector<HTMLElement>("[data-rich-surface]")!;
    const p = surface.querySelector("p")!;
    const mark = document.createElement("mark");
    mark.setAttribute("data-search-mark", "true");
    mark.textContent = "two";
    p.firstChild!.textContent = "one ";
    p.append(mark);
    const typed = document.createTextNode("x");
    p.append(typed);
    fireEvent.input(surface);
    expect(changes.at(-1)).toBe('<p>one <mark data-search-mark="true">two</mark>x</p>');
    view.rerender(editor(stripSearchMarks(changes.at(-1)!)));
    expect(surface.querySelector("p")).toBe(p);
    expect(p.lastChild).toBe(typed);
    expect(surface.querySelector("mark")).toBe(mark);
    // Another value is still loaded.
    view.rerender(editor("<p>from elsewhere</p>"));
    expect(surface.innerHTML).toBe("<p>from elsewhere</p>");
  });
});
