import type { ClipboardEvent as ReactClipboardEvent } from "react";
import { describe, expect, test } from "vitest";
import { recordToasts } from "../../test/toasts";
import type { StoredImage } from "./imageIntake";
import { handleRichTextPaste, insertMarkdownPictures, insertStoredPictures, type MarkdownIntakeHost, type RichTextIntakeHost } from "./notePaste";
import type { RichTextEditorHandle } from "./RichTextEditor";

const toasts = recordToasts();

/** A host whose open note can change while a picture is being stored. */
interface TestHost {
  open: string | null;
  inserted: string[];
  dirty: number;
  rich: RichTextIntakeHost;
  markdown: MarkdownIntakeHost;
}

function makeHost(): TestHost {
  const inserted: string[] = [];
  const host: TestHost = {
    open: "a" as string | null,
    inserted,
    dirty: 0,
    rich: {
      editor: () => ({ insertHtml: (html: string) => inserted.push(html), element: () => null }) as unknown as RichTextEditorHandle,
      ensureNoteId: async () => host.open,
      openNoteId: () => host.open,
      baseDir: () => "/data",
      onInserted: () => void host.dirty++,
    },
    markdown: {
      openNoteId: () => host.open,
      baseDir: () => "/data",
      insertText: (text: string) => void inserted.push(text),
    },
  };
  return host;
}

const picture = (noteId: string): StoredImage => ({ path: `images/${noteId}/p.png`, displaySrc: `asset:/data/images/${noteId}/p.png` });

describe("pictures stored while the user moves on", () => {
  const kinds = [
    ["rich text", (h: TestHost, store: () => Promise<StoredImage[]>) => insertStoredPictures(store, h.rich)],
    ["Markdown", (h: TestHost, store: () => Promise<StoredImage[]>) => insertMarkdownPictures(store, h.markdown)],
  ] as const;

  test.each(kinds)("%s: inserted into the note they were stored for, never into the next one", async (_kind, insert) => {
    const host = makeHost();
    const storedFor: string[] = [];
    await insert(host, async () => {
      storedFor.push(host.open!);
      return [picture("a")];
    });
    expect(host.inserted).toHaveLength(1);
    expect(host.inserted[0]).toContain("images/a/p.png");

    await insert(host, async () => {
      storedFor.push(host.open!);
      host.open = "b";
      return [picture("a")];
    });
    expect([host.inserted.length, storedFor]).toEqual([1, ["a", "a"]]);
  });

  test.each(kinds)("%s: a failed store is shown and inserts nothing", async (_kind, insert) => {
    const host = makeHost();
    await insert(host, async () => {
      throw { code: "io", message: "disk full" };
    });
    expect([host.inserted, toasts.length]).toEqual([[], 1]);
  });
});

describe("a paste into a rich-text note", () => {
  test.each([
    ["HTML goes in as note markup", { "text/html": "<b>x</b>", "text/plain": "x" }, [["html", "<b>x</b>"]]],
    ["plain text goes in as text, its lines kept", { "text/plain": "\n<b>a</b>\r\nb\n" }, [["text", "<b>a</b>\r\nb"]]],
    ["blank text is left to the engine", { "text/plain": " \n" }, []],
  ])("%s", (_name, entries: Record<string, string>, expected) => {
    const calls: Array<[string, string]> = [];
    const editor = {
      insertHtml: (html: string) => void calls.push(["html", html]),
      insertPlainText: (text: string) => void calls.push(["text", text]),
      element: () => null,
    } as unknown as RichTextEditorHandle;
    const host = { ...makeHost().rich, editor: () => editor };
    let prevented = false;
    const event = {
      clipboardData: { types: Object.keys(entries), files: [], getData: (type: string) => entries[type] ?? "" },
      preventDefault: () => void (prevented = true),
    } as unknown as ReactClipboardEvent<HTMLElement>;
    handleRichTextPaste(event, host);
    expect([calls, prevented]).toEqual([expected, expected.length > 0]);
  });
});

describe("a picture the engine pasted by itself into a note left meanwhile", () => {
  test("that cannot be stored leaves the note's stored text, which held its page-local address", async () => {
    const host = makeHost();
    const surface = document.createElement("div");
    const rewrites: string[] = [];
    const address = "blob:zv://localhost/0b5e1f2a-1111-4222-8333-944445555666";
    const rich: RichTextIntakeHost = {
      ...host.rich,
      editor: () => ({ element: () => surface, emitNow: () => undefined }) as unknown as RichTextEditorHandle,
      // Another note is opened right after the paste, before the picture is read.
      ensureNoteId: async () => {
        const id = host.open;
        host.open = "b";
        return id;
      },
      rewriteStored: async (noteId, change) => void rewrites.push(`${noteId}: ${change(`<p>前</p><img src="${address}"><p>后</p>`)}`),
    };
    const event = {
      clipboardData: { types: [], files: [], getData: () => "" },
      preventDefault: () => undefined,
    } as unknown as ReactClipboardEvent<HTMLElement>;
    handleRichTextPaste(event, rich);
    surface.innerHTML = `<p>前</p><img src="${address}"><p>后</p>`;
    await expect.poll(() => rewrites).toEqual(["a: <p>前</p><p>后</p>"]);
    expect([toasts.length, host.dirty]).toEqual([1, 0]);
  });
});
