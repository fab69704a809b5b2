import { fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MarkdownEditor } from "./MarkdownEditor";
import { RichTextEditor, type RichTextEditorHandle } from "./RichTextEditor";
import { removeEditingCommands, stubEditingCommands } from "../../test/editingCommands";

// The test DOM has no editing engine: the engine's commands are recorded here.
let commands: Array<[string, string | undefined]> = [];

beforeEach(() => {
  commands = [];
  stubEditingCommands((name, _ui, value) => {
    commands.push([name, value]);
    return true;
  });
});

afterEach(() => {
  removeEditingCommands();
});

function mount(value = ""): { handle: RichTextEditorHandle; surface: HTMLElement } {
  let handle: RichTextEditorHandle | undefined;
  const { container } = render(
    <RichTextEditor value={value} onChange={() => {}} onReady={(h) => (handle = h)} showToolbar={false} />,
  );
  return { handle: handle!, surface: container.querySelector<HTMLElement>("[data-rich-surface]")! };
}

const HOSTILE = '<p onclick="x()">t<img src="images/n/a.png" onerror="alert(1)"><a href="javascript:alert(1)">l</a></p><script>alert(2)</script>';
const CLEAN = '<p>t<img src="images/n/a.png"><a>l</a></p>';

describe("markup entering the editor passes the note sanitiser", () => {
  test.each([
    ["insertHtml", (h: RichTextEditorHandle) => h.insertHtml(HOSTILE)],
    ["execCommand insertHTML", (h: RichTextEditorHandle) => h.execCommand("insertHTML", HOSTILE)],
    ["execCommand in another case", (h: RichTextEditorHandle) => h.execCommand("InsertHTML", HOSTILE)],
  ])("%s", (_name, insert) => {
    const { handle } = mount();
    insert(handle);
    expect(commands).toContainEqual([expect.stringMatching(/^inserthtml$/i), CLEAN]);
    expect(commands.some(([, value]) => value?.includes("alert"))).toBe(false);
  });

  test("a loaded value", () => {
    const { surface } = mount(HOSTILE);
    expect(surface.innerHTML).toBe(CLEAN);
  });

  test("other commands keep their value", () => {
    const { handle } = mount();
    expect(handle.execCommand("foreColor", "#e5484d")).toBe(true);
    expect(commands).toContainEqual(["foreColor", "#e5484d"]);
  });
});

// The desktop web view's insertHTML puts the markup in without its `contenteditable`
// attributes; a tick box left editable takes the caret and the typing.
describe("a checklist inserted through the handle keeps its tick boxes out of the text", () => {
  const CHECKLIST =
    '<div data-zindle-todo="true" data-checked="true"><span data-zindle-todo-box="true" contenteditable="false"></span>a</div>' +
    '<div data-zindle-todo="true" data-checked="false"><span data-zindle-todo-box="true" contenteditable="false"></span>b</div>';
  test.each([
    ["insertHtml", (h: RichTextEditorHandle) => h.insertHtml(CHECKLIST)],
    ["execCommand insertHTML", (h: RichTextEditorHandle) => h.execCommand("insertHTML", CHECKLIST)],
    [
      "insertHtml undone and redone",
      (h: RichTextEditorHandle) => {
        h.insertHtml(CHECKLIST);
        h.undo();
        h.redo();
      },
    ],
  ])("%s", (_name, insert) => {
    const changes: string[] = [];
    let handle: RichTextEditorHandle | undefined;
    const { container } = render(
      <RichTextEditor value="" onChange={(h) => changes.push(h)} onReady={(h) => (handle = h)} showToolbar={false} />,
    );
    const surface = container.querySelector<HTMLElement>("[data-rich-surface]")!;
    // The engine inserts the markup without the attribute, and its redo puts that in again.
    let inserted = "";
    stubEditingCommands((name, _ui, value) => {
      const command = name.toLowerCase();
      if (command === "inserthtml") inserted = (value ?? "").replace(/ contenteditable="false"/g, "");
      if (command === "inserthtml" || command === "redo") surface.innerHTML = inserted;
      if (command === "undo") surface.innerHTML = "";
      return true;
    });
    insert(handle!);
    const boxes = Array.from(surface.querySelectorAll("[data-zindle-todo-box]"));
    expect(boxes.map((box) => box.getAttribute("contenteditable"))).toEqual(["false", "false"]);
    expect(changes.at(-1)).toBe(CHECKLIST);
  });
});

/**
 * An engine with the desktop web view's history for one field (a rich-text surface or a
 * Markdown source): typing and undo and redo keep whole states of the field, and new
 * typing keeps the redo steps. Returns a way to type at the field's end.
 */
function engineKeepingRedo(field: HTMLElement) {
  const area = field instanceof HTMLTextAreaElement ? field : null;
  const read = () => (area ? area.value : field.innerHTML);
  // Past React's own record of the value, as the engine's edits are.
  const write = (state: string) =>
    area ? Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, state) : (field.innerHTML = state);
  const undo: string[] = [];
  const redo: string[] = [];
  const change = (state: string, inputType: string) => {
    write(state);
    fireEvent(field, new InputEvent("input", { bubbles: true, inputType }));
  };
  const step = (from: string[], to: string[], inputType: string) => {
    const state = from.pop();
    if (state === undefined) return false;
    to.push(read());
    change(state, inputType);
    return true;
  };
  stubEditingCommands((name, _ui, value) => {
    commands.push([name, value]);
    if (name === "undo") return step(undo, redo, "historyUndo");
    if (name === "redo") return step(redo, undo, "historyRedo");
    return true;
  });
  field.focus();
  return (text: string) => {
    undo.push(read());
    change(read() + text, "insertText");
  };
}

const keyDown = (target: HTMLElement, key: { key: string; ctrlKey?: boolean; shiftKey?: boolean }) => {
  const event = new KeyboardEvent("keydown", { ...key, bubbles: true, cancelable: true });
  fireEvent(target, event);
  return event;
};

// The desktop web view runs no undo or redo from the keys by itself: both editors route them.
describe("undo and redo keys reach the engine's history", () => {
  const KEYS: Array<[string, { key: string; ctrlKey?: boolean; shiftKey?: boolean }, string]> = [
    ["Ctrl+Z", { key: "z", ctrlKey: true }, "undo"],
    ["Ctrl+Y", { key: "y", ctrlKey: true }, "redo"],
    ["Ctrl+Shift+Z", { key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
  ];
  const editors: Array<[string, () => HTMLElement]> = [
    ["rich text", () => mount("").surface],
    [
      "Markdown",
      () => render(<MarkdownEditor value="" onChange={() => {}} showModeBar={false} />).container.querySelector("textarea")!,
    ],
  ];
  // Each editor with a step typed and undone, so that both keys have a step to take.
  test.each(editors.flatMap(([editor, make]) => KEYS.map(([name, key, command]) => [editor, name, make, key, command] as const)))(
    "%s: %s",
    (_editor, _name, make, key, command) => {
      const field = make();
      engineKeepingRedo(field)("y");
      keyDown(field, { key: "z", ctrlKey: true });
      commands = [];
      const event = keyDown(field, key);
      expect(event.defaultPrevented).toBe(true);
      expect(commands.map(([name]) => name)).toContain(command);
    },
  );

  test.each(editors)("%s: a redo after typing that followed an undo brings nothing back, as in a browser", (_editor, make) => {
    const field = make();
    const text = () => (field instanceof HTMLTextAreaElement ? field.value : field.innerHTML);
    const type = engineKeepingRedo(field);
    type("hello");
    keyDown(field, { key: "z", ctrlKey: true });
    expect(text()).toBe("");
    type("z");
    keyDown(field, { key: "y", ctrlKey: true });
    expect(text()).toBe("z");
    // Undone again, the typing comes back with a redo.
    keyDown(field, { key: "z", ctrlKey: true });
    expect(text()).toBe("");
    keyDown(field, { key: "y", ctrlKey: true });
    expect(text()).toBe("z");
  });

  test("other keys with Ctrl are left to the engine", () => {
    const { surface } = mount("<p>x</p>");
    const event = new KeyboardEvent("keydown", { key: "b", ctrlKey: true, bubbles: true, cancelable: true });
    fireEvent(surface, event);
    expect(event.defaultPrevented).toBe(false);
    expect(commands).toEqual([]);
  });
});

describe("plain text inserted through the handle", () => {
  test.each([
    ["short text goes through the engine (and its undo history)", "a<b\nc", [["insertHTML", "a&lt;b<br>c"]], "<p>x</p>"],
    ["long text is put in as nodes, without the engine", `${"y".repeat(70_000)}\n<i>z</i>`, [], `<p>x${"y".repeat(70_000)}<br>&lt;i&gt;z&lt;/i&gt;</p>`],
  ])("%s", (_name, text, engine, html) => {
    const changes: string[] = [];
    let handle: RichTextEditorHandle | undefined;
    const { container } = render(
      <RichTextEditor value="<p>x</p>" onChange={(h) => changes.push(h)} onReady={(h) => (handle = h)} showToolbar={false} />,
    );
    const p = container.querySelector("p")!;
    container.querySelector<HTMLElement>("[data-rich-surface]")!.focus();
    document.getSelection()!.collapse(p, 1);
    handle!.insertPlainText(text);
    expect(commands).toEqual(engine);
    expect(container.querySelector("[data-rich-surface]")!.innerHTML).toBe(html);
    expect(changes.at(-1)).toBe(html);
  });

  test("a note opened again after another one is shown again, not left as the other", () => {
    const props = { onChange: () => {}, showToolbar: false };
    let handle: RichTextEditorHandle | undefined;
    const { container, rerender } = render(<RichTextEditor {...props} value="<p>a</p>" onReady={(h) => (handle = h)} />);
    const surface = container.querySelector("[data-rich-surface]")!;
    surface.innerHTML = "<p>a!</p>";
    handle!.emitNow();
    rerender(<RichTextEditor {...props} value="<p>b</p>" />);
    expect(surface.innerHTML).toBe("<p>b</p>");
    rerender(<RichTextEditor {...props} value="<p>a!</p>" />);
    expect(surface.innerHTML).toBe("<p>a!</p>");
  });
});
