import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { RichTextEditor, type RichTextEditorHandle } from "./RichTextEditor";

// The test DOM has no editing engine: the engine's commands are recorded here.
let commands: Array<[string, string | undefined]> = [];

beforeEach(() => {
  commands = [];
  Object.assign(document, {
    execCommand: (name: string, _ui?: boolean, value?: string) => {
      commands.push([name, value]);
      return true;
    },
    queryCommandState: () => false,
  });
});

afterEach(() => {
  Reflect.deleteProperty(document, "execCommand");
  Reflect.deleteProperty(document, "queryCommandState");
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
