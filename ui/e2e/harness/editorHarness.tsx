// A page for the editor page tests only: the rich text editor with its toolbar and
// the Markdown editor in split view, wired to the real host like a note window
// (pictures through images_save of a note created on first use). It is built by the
// page tests' own fixture and never part of the shipped interface.

import "../../src/styles/index.css";
import { useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "../../src/bridge";
import { Toaster } from "../../src/components/Toaster";
import {
  ImageAnnotator,
  MarkdownEditor,
  RichTextEditor,
  handleRichTextDragOver,
  handleRichTextDrop,
  handleRichTextPaste,
  imageDisplaySrc,
  type RichTextEditorHandle,
  type RichTextIntakeHost,
} from "../../src/components/editor";

function Harness() {
  const [rich, setRich] = useState("");
  const [markdown, setMarkdown] = useState("");
  const [noteId, setNoteId] = useState<string | null>(null);
  const [baseDir, setBaseDir] = useState<string | null>(null);
  const [annotating, setAnnotating] = useState<string | null>(null);
  const editor = useRef<RichTextEditorHandle | null>(null);
  const noteRef = useRef<string | null>(null);
  const baseRef = useRef<string | null>(null);
  baseRef.current = baseDir;

  useEffect(() => {
    invoke<string>("images_get_base_dir").then(setBaseDir, () => setBaseDir(null));
  }, []);

  const host: RichTextIntakeHost = {
    editor: () => editor.current,
    baseDir: () => baseRef.current,
    openNoteId: () => noteRef.current,
    async ensureNoteId() {
      if (!noteRef.current) {
        const note = await invoke<{ id: string }>("notes_create", {
          request: { title: "harness", content: "", category: "", format: "html" },
        });
        noteRef.current = note.id;
        setNoteId(note.id);
      }
      return noteRef.current;
    },
  };

  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 12, padding: 12, height: "100vh", boxSizing: "border-box" }}>
      <section data-harness="rich" style={{ height: 300, border: "1px solid #ccc" }}>
        <RichTextEditor
          value={rich}
          onChange={setRich}
          noteId={noteId}
          placeholder="开始写作……"
          onReady={(handle) => {
            editor.current = handle;
          }}
          onPaste={(event) => handleRichTextPaste(event, host)}
          onDrop={(event) => handleRichTextDrop(event, host)}
          onDragOver={handleRichTextDragOver}
          onDoubleClick={(event) => {
            const path = (event.target as Element).closest("img")?.getAttribute("data-zindle-image");
            if (path && noteRef.current) setAnnotating(path);
          }}
        />
      </section>
      <section data-harness="markdown" style={{ height: 300, border: "1px solid #ccc" }}>
        <MarkdownEditor value={markdown} onChange={setMarkdown} viewMode="split" imageBaseDir={baseDir} />
      </section>
      <output data-harness="rich-value" hidden>
        {rich}
      </output>
      <output data-harness="note-id" hidden>
        {noteId ?? ""}
      </output>
      <output data-harness="base-dir" hidden>
        {baseDir ?? ""}
      </output>
      {annotating && noteId && (
        <ImageAnnotator
          noteId={noteId}
          imagePath={annotating}
          onClose={() => setAnnotating(null)}
          onSaved={(newPath) => {
            const surface = editor.current?.element();
            const image = Array.from(surface?.querySelectorAll("img") ?? []).find(
              (img) => img.getAttribute("data-zindle-image") === annotating,
            );
            if (image) {
              image.setAttribute("data-zindle-image", newPath);
              image.setAttribute("src", imageDisplaySrc(newPath, baseRef.current));
              editor.current?.emitNow();
            }
          }}
        />
      )}
      <Toaster />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
