import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import type { NoteContent } from "../lib/noteTypes";
import { note } from "../test/notes";
import { recordToasts } from "../test/toasts";

const host = vi.hoisted(() => ({
  label: "notepad-1",
  config: {} as Record<string, unknown>,
  notes: {} as Record<string, NoteContent>,
  calls: [] as Array<[string, ...unknown[]]>,
  failSave: null as unknown,
  listeners: new Map<string, (payload: unknown) => void>(),
  layer: "default",
  nextId: 1,
  /** Held while a save or a hand-back is on its way. */
  saveGate: null as Promise<void> | null,
  recycleGate: null as Promise<void> | null,
}));

/** What the store answers for a note that is not in its index (deleted, or gone with a sync). */
const noteGone = vi.hoisted(() => (id: string) => ({ code: "noteNotFound", message: `Note ${id} was not found`, details: { id } }));

const saved = (id: string, request: { title: string; content: string; category: string }, format: "html" | "markdown") =>
  ({ ...note(id, { title: request.title, category: request.category, format, updatedAt: new Date().toISOString() }), content: request.content }) as NoteContent;

vi.mock("../api/commands", () => ({
  configGet: vi.fn(async () => host.config),
  notesList: vi.fn(async () => Object.values(host.notes)),
  notesGet: vi.fn(async (id: string) => {
    host.calls.push(["notes_get", id]);
    if (!host.notes[id]) throw noteGone(id);
    return host.notes[id];
  }),
  notesCreate: vi.fn(async (request: { title: string; content: string; category: string }) => {
    host.calls.push(["notes_create", request]);
    await host.saveGate;
    if (host.failSave) throw host.failSave;
    const made = saved(`new-${host.nextId++}`, request, "html");
    host.notes[made.id] = made;
    return made;
  }),
  notesUpdate: vi.fn(async (id: string, request: { title: string; content: string; category: string }) => {
    host.calls.push(["notes_update", id, request]);
    if (host.failSave) throw host.failSave;
    if (!host.notes[id]) throw noteGone(id);
    const made = saved(id, request, host.notes[id]?.format ?? "html");
    host.notes[id] = made;
    return made;
  }),
  imagesGetBaseDir: vi.fn(async () => "/data"),
  imagesSave: vi.fn(async (noteId: string) => {
    host.calls.push(["images_save", noteId]);
    return `images/${noteId}/p1.png`;
  }),
  imagesSaveFromPath: vi.fn(async () => "images/x.png"),
  keepNoteDraft: vi.fn(async (title: string, content: string, format: string) => {
    host.calls.push(["keep_note_draft", title, content, format]);
    return `/config/drafts/${title}.${format}`;
  }),
  updateInstallPrepareReport: vi.fn(async (...args: unknown[]) => {
    host.calls.push(["update_install_prepare_report", ...args]);
  }),
}));

vi.mock("../api/surfaces", () => ({
  ownWindowLabel: vi.fn(async () => host.label),
  recycleNotepadWindow: vi.fn(async (label: string) => {
    host.calls.push(["recycle_notepad_window", label]);
    await host.recycleGate;
  }),
  setWindowCapsule: vi.fn(async (label: string, collapsed: boolean) => {
    host.calls.push(["set_window_capsule", label, collapsed]);
    return true;
  }),
  setWindowTileSurface: vi.fn(async () => undefined),
  tileLayerGet: vi.fn(async () => host.layer),
  tileLayerSet: vi.fn(async (...args: unknown[]) => {
    host.calls.push(["tile_layer_set", ...args]);
  }),
  tilePaintReport: vi.fn(async () => undefined),
  startWindowDragWithOffset: vi.fn(async () => undefined),
  openNoteInEditor: vi.fn(async () => undefined),
  resizeWindowCapsule: vi.fn(async () => false),
  snapWindowCapsule: vi.fn(async () => false),
}));

vi.mock("../bridge", () => ({
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    host.listeners.set(event, handler);
    return () => host.listeners.delete(event);
  }),
  toAssetUrl: (path: string) => `asset://localhost/${path}`,
}));

vi.mock("../bridge/window", () => ({
  currentWindow: {
    show: vi.fn(async () => undefined),
    setFocus: vi.fn(async () => undefined),
    close: vi.fn(async () => {
      host.calls.push(["close"]);
    }),
    startDragging: vi.fn(async () => undefined),
    startResizeDragging: vi.fn(async () => undefined),
    hide: vi.fn(async () => {
      host.calls.push(["hide"]);
    }),
    outerPosition: vi.fn(async () => ({ x: 0, y: 0 })),
    innerSize: vi.fn(async () => ({ width: 300, height: 280 })),
    setPosition: vi.fn(async () => undefined),
  },
}));

vi.mock("../api/mainWindow", () => ({
  toggleTileWindow: vi.fn(async (...args: unknown[]) => {
    host.calls.push(["toggle_tile_window", ...args]);
    return true;
  }),
}));

import { draftIn } from "../session/noteDrafts";
import { NotepadSurface } from "./NotepadSurface";
import { removeEditingCommands, stubEditingCommands } from "../test/editingCommands";

const toasts = recordToasts();

beforeAll(async () => {
  await initI18n("zh-CN");
});

beforeEach(() => {
  host.label = "notepad-1";
  host.config = {};
  host.notes = {};
  host.calls = [];
  host.failSave = null;
  host.listeners.clear();
  host.layer = "default";
  host.nextId = 1;
  host.saveGate = null;
  host.recycleGate = null;
  stubEditingCommands();
});

afterEach(() => {
  vi.useRealTimers();
  removeEditingCommands();
});

const flush = () => act(async () => {});
const saves = () => host.calls.filter(([name]) => name === "notes_create" || name === "notes_update");
const typeTitle = (text: string) => fireEvent.change(document.querySelector("[data-surface-title]")!, { target: { value: text } });
const typeRich = (html: string) => {
  const surface = document.querySelector<HTMLElement>("[data-rich-surface]")!;
  surface.innerHTML = html;
  fireEvent.input(surface);
};
const status = () => document.querySelector("[data-pad-status]")?.getAttribute("data-pad-status");

/** Holds the next `notes_get` until the returned function is called. */
async function holdNextNoteRead(): Promise<() => void> {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  const { notesGet } = await import("../api/commands");
  vi.mocked(notesGet).mockImplementationOnce(async (id: string) => {
    host.calls.push(["notes_get", id]);
    await held;
    return host.notes[id];
  });
  return release;
}

async function mount(props: Parameters<typeof NotepadSurface>[0] = {}) {
  const view = render(<NotepadSurface {...props} />);
  await flush();
  await flush();
  return view;
}

describe("a Markdown note in a notepad", () => {
  test("is edited as Markdown text and saved as that text", async () => {
    host.notes.md = { ...note("md", { title: "清单", format: "markdown" }), content: "# 标题\n\n- 一" };
    await mount({ initialNoteId: "md" });
    const source = document.querySelector<HTMLTextAreaElement>("[data-pad-editor-body] textarea")!;
    expect(source).not.toBeNull();
    expect(source.value).toBe("# 标题\n\n- 一");
    expect(document.querySelector("[data-rich-surface]")).toBeNull();
    fireEvent.change(source, { target: { value: "# 标题\n\n- 一\n- **二**" } });
    fireEvent.click(screen.getByText("保存"));
    await flush();
    expect(saves()).toEqual([["notes_update", "md", { title: "清单", content: "# 标题\n\n- 一\n- **二**", category: "" }]]);
    expect(status()).toBe("saved");
  });
});

describe("a picture pasted into a Markdown note", () => {
  test("is stored and goes in as an image tag at the caret, leaving the note unsaved", async () => {
    host.notes.md = { ...note("md", { title: "图", format: "markdown" }), content: "前后" };
    await mount({ initialNoteId: "md" });
    const source = document.querySelector<HTMLTextAreaElement>("[data-pad-editor-body] textarea")!;
    source.setSelectionRange(1, 1);
    const file = new File([new Uint8Array([137, 80, 78, 71])], "p.png", { type: "image/png" });
    fireEvent.paste(source, { clipboardData: { files: [file], types: ["Files"], getData: () => "" } });
    await flush();
    await flush();
    expect(host.calls).toContainEqual(["images_save", "md"]);
    expect(source.value).toBe('前<img src="images/md/p1.png" alt="" width="240">后');
    expect(status()).toBe("dirty");
  });
});

describe("closing a notepad", () => {
  test("with unsaved text saves it before the window is handed back", async () => {
    await mount();
    typeTitle("买菜");
    typeRich("<p>土豆</p>");
    fireEvent.click(screen.getByTitle("关闭"));
    await flush();
    await flush();
    expect(host.calls.map(([name]) => name)).toEqual(["notes_create", "recycle_notepad_window"]);
    expect(saves()[0][1]).toEqual({ title: "买菜", content: "<p>土豆</p>", category: "" });
    expect(status()).toBe("empty");
  });

  test("keeps the window and the text when that save fails", async () => {
    await mount();
    typeRich("<p>土豆</p>");
    host.failSave = { code: "io", message: "磁盘已满" };
    fireEvent.click(screen.getByTitle("关闭"));
    await flush();
    await flush();
    expect(host.calls.map(([name]) => name)).toEqual(["notes_create"]);
    expect(toasts.map((t) => t.message)).toEqual(["磁盘已满"]);
    expect(status()).toBe("saveFailed");
    expect(document.querySelector("[data-rich-surface]")!.innerHTML).toBe("<p>土豆</p>");
  });

  test("without changes hands the window back at once, and the next activation for it shows an empty pad", async () => {
    host.notes.a = { ...note("a", { title: "旧笔记" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "a" });
    fireEvent.click(screen.getByTitle("关闭"));
    await flush();
    expect(host.calls.map(([name]) => name)).toEqual(["notes_get", "recycle_notepad_window"]);
    act(() => host.listeners.get("notepad:activate")!("notepad-2"));
    act(() => host.listeners.get("notepad:activate")!("notepad-1"));
    await flush();
    expect(document.querySelector<HTMLInputElement>("[data-surface-title]")!.value).toBe("");
    expect(status()).toBe("empty");
  });

  test("stores what was typed while its save was on the way before the pad is emptied", async () => {
    await mount();
    typeRich("<p>土豆</p>");
    let release = () => {};
    host.saveGate = new Promise((resolve) => (release = resolve));
    fireEvent.click(screen.getByTitle("关闭"));
    await flush();
    typeRich("<p>土豆 白菜</p>");
    release();
    await flush();
    await flush();
    await flush();
    expect(saves().map(([name]) => name)).toEqual(["notes_create", "notes_update"]);
    expect(Object.values(host.notes).map((n) => n.content)).toEqual(["<p>土豆 白菜</p>"]);
    expect(status()).toBe("empty");
  });

  test("handed out again before the hand-back answers, keeps what is typed into the new pad", async () => {
    host.notes.a = { ...note("a", { title: "旧笔记" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "a" });
    let release = () => {};
    host.recycleGate = new Promise((resolve) => (release = resolve));
    fireEvent.click(screen.getByTitle("关闭"));
    await flush();
    act(() => host.listeners.get("notepad:activate")!("notepad-1"));
    await flush();
    expect(document.querySelector("[data-rich-surface]")!.innerHTML).not.toContain("旧");
    typeTitle("新的");
    typeRich("<p>新内容</p>");
    release();
    await flush();
    await flush();
    expect(document.querySelector<HTMLInputElement>("[data-surface-title]")!.value).toBe("新的");
    expect(document.querySelector("[data-rich-surface]")!.innerHTML).toBe("<p>新内容</p>");
    expect(status()).toBe("dirty");
  });
});

describe("saving", () => {
  test("a change made while the save runs leaves it unsaved, and the autosave runs again 900 ms after the last keystroke", async () => {
    host.config = { noteSurfaceAutoSave: true };
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await mount();
    typeTitle("一");
    await act(async () => void (await vi.advanceTimersByTimeAsync(899)));
    expect(saves()).toEqual([]);
    let release!: () => void;
    const { notesCreate } = await import("../api/commands");
    vi.mocked(notesCreate).mockImplementationOnce(async (request) => {
      host.calls.push(["notes_create", request]);
      await new Promise<void>((r) => (release = r));
      return (host.notes.n1 = saved("n1", request, "html"));
    });
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(saves()).toHaveLength(1);
    typeTitle("一二");
    await act(async () => release());
    expect(status()).toBe("dirty");
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect(saves().at(-1)).toEqual(["notes_update", "n1", { title: "一二", content: "", category: "" }]);
  });

  test.each([
    { pin: true, how: "the save button", want: "tile" },
    { pin: false, how: "the save button", want: "pad" },
    { pin: true, how: "the autosave", want: "pad" },
  ])("with tileSaveReturnsToPin $pin, $how leaves the surface in $want mode", async ({ pin, how, want }) => {
    host.config = { tileSaveReturnsToPin: pin, noteSurfaceAutoSave: true };
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await mount();
    typeTitle("记一笔");
    if (how === "the save button") fireEvent.click(screen.getByText("保存"));
    else await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    await flush();
    expect(saves()).toHaveLength(1);
    expect(document.querySelector("[data-surface-mode]")!.getAttribute("data-surface-mode")).toBe(want);
  });

  // A full disk or a vanished folder: the save fails until space is freed or the folder is back.
  test.each([
    {
      what: "a notepad",
      start: async () => {
        await mount();
        typeTitle("记一笔");
      },
    },
    {
      what: "a note tile",
      start: async () => {
        host.label = "tile-t";
        host.notes.t = { ...note("t", { title: "磁贴" }), content: "<p>旧</p>" };
        await mount({ initialNoteId: "t", initialMode: "tile" });
        fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
        typeRich("<p>新</p>");
      },
    },
  ])("in $what a failed autosave is tried every 5 s, with one toast, until it is stored", async ({ start }) => {
    host.config = { noteSurfaceAutoSave: true };
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await start();
    host.failSave = { code: "io", message: "磁盘已满" };
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect([saves().length, toasts.map((t) => t.message)]).toEqual([1, ["磁盘已满"]]);
    for (let i = 0; i < 2; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect([saves().length, toasts.length]).toEqual([3, 1]);
    host.failSave = null;
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(saves().length).toBe(4);
    await act(async () => void (await vi.advanceTimersByTimeAsync(30000)));
    expect([saves().length, toasts.length]).toEqual([4, 1]);
  });

  test("a failed autosave is tried again after the next change, and not once the pad is cleared", async () => {
    host.config = { noteSurfaceAutoSave: true };
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await mount();
    host.failSave = { code: "io", message: "磁盘已满" };
    typeTitle("一");
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    typeTitle("一二");
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect([saves().map(([, request]) => (request as { title: string }).title), toasts.length]).toEqual([["一", "一二"], 1]);
    fireEvent.click(document.querySelector("[data-pad-clear]")!);
    await act(async () => void (await vi.advanceTimersByTimeAsync(30000)));
    expect(saves().length).toBe(2);
  });

  test("the autosave still runs when the open list is shown right after typing", async () => {
    host.config = { noteSurfaceAutoSave: true };
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await mount();
    typeTitle("半句话");
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    fireEvent.click(document.querySelector('[data-pad-tab="open"]')!);
    await act(async () => void (await vi.advanceTimersByTimeAsync(900)));
    expect(saves()).toEqual([["notes_create", { title: "半句话", content: "", category: "" }]]);
  });

  test("opening another note keeps the pad's text when storing it fails", async () => {
    host.notes.old = { ...note("old", { title: "旧笔记" }), content: "<p>旧</p>" } as NoteContent;
    await mount();
    typeTitle("没存上");
    host.failSave = { code: "io", message: "磁盘已满" };
    fireEvent.click(document.querySelector('[data-pad-tab="open"]')!);
    fireEvent.click(document.querySelector('[data-pad-open-note="old"]')!);
    await flush();
    expect(host.calls.filter(([name]) => name === "notes_get")).toEqual([]);
    fireEvent.click(document.querySelector('[data-pad-tab="new"]')!);
    expect(document.querySelector<HTMLInputElement>("[data-surface-title]")!.value).toBe("没存上");
  });

  test("an update hand-off with nothing unsaved answers ready without saving", async () => {
    await mount();
    await act(async () => host.listeners.get("update://prepare-install")!({ requestId: "r1" }));
    await flush();
    expect(saves()).toEqual([]);
    expect(host.calls).toContainEqual(["update_install_prepare_report", "r1", "notepad-1", "ready", undefined]);
  });
});

describe("a save hand-off whose save fails", () => {
  test.each([
    { surface: "a notepad's new text", label: "notepad-1", mode: undefined, title: "没存上的便签" },
    { surface: "a note tile's edit", label: "tile-t", mode: "tile" as const, title: "没存上的磁贴" },
  ])("keeps $surface as a draft and names it in the failed answer", async ({ label, mode, title }) => {
    host.label = label;
    host.notes.t = { ...note("t", { title }), content: "<p>旧</p>" };
    await mount(mode ? { initialNoteId: "t", initialMode: mode } : {});
    if (mode) {
      fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    } else {
      typeTitle(title);
    }
    typeRich(`<p>${title}的字</p>`);
    host.failSave = { code: "io", message: "磁盘已满" };
    await act(async () => host.listeners.get("update://prepare-install")!({ requestId: "r2" }));
    await flush();
    expect(host.calls).toContainEqual(["keep_note_draft", title, `<p>${title}的字</p>`, "html"]);
    const answer = host.calls.find(([name]) => name === "update_install_prepare_report");
    expect(answer?.slice(1, 4)).toEqual(["r2", label, "failed"]);
    expect(draftIn(answer?.[4])).toBe(`/config/drafts/${title}.html`);
  });
});

describe("a change made in another window", () => {
  test.each([
    { what: "reaches a tile whose text is stored", fail: false, shown: "<p>别处改的</p>" },
    { what: "leaves a tile whose save failed with its text", fail: true, shown: "<p>没存上的字</p>" },
  ])("$what", async ({ fail, shown }) => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>没存上的字</p>");
    if (fail) host.failSave = { code: "io", message: "磁盘已满" };
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    host.notes.t = { ...host.notes.t, content: "<p>别处改的</p>" };
    await act(async () => host.listeners.get("notes-changed")!(null));
    await flush();
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(document.querySelector("[data-tile-card-content]")!.innerHTML).toBe(shown);
  });

  // The main window or a notepad saved the note while this tile held edits: writing over
  // it must not lose that text unseen. The tile's own earlier save is no other version.
  test.each([
    { what: "another window stored meanwhile is kept as a note of its own, named in a notice", other: { content: "<p>主窗口的字</p>" }, copies: [["磁贴（另一版本）", "<p>主窗口的字</p>"]] },
    { what: "another window renamed meanwhile is kept likewise", other: { title: "改了名" }, copies: [["改了名（另一版本）", "<p>磁贴的字</p>"]] },
    { what: "only the tile stored keeps nothing else", other: null, copies: [] },
  ])("a tile's save after a version $what", async ({ other, copies }) => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>磁贴的字</p>");
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    typeRich("<p>磁贴的字，更多</p>");
    if (other) {
      host.notes.t = { ...host.notes.t, ...other };
      await act(async () => host.listeners.get("notes-changed")!(null));
      await flush();
    }
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    const made = host.calls.filter(([name]) => name === "notes_create").map(([, r]) => r as { title: string; content: string });
    expect(made.map((r) => [r.title, r.content])).toEqual(copies);
    expect(host.notes.t.content).toBe("<p>磁贴的字，更多</p>");
    expect(toasts.map((t) => t.message)).toEqual(copies.map(([title]) => `这篇笔记在别处也改过：那一份已另存为「${title}」`));
  });
});

describe("the end of a sync run", () => {
  // The sync changed the note's text, or took the note away, while the tile showed it.
  test.each([
    { what: "shows the note's new text on a tile without edits", typed: false, gone: false, closes: false, shown: "<p>同步来的</p>" },
    { what: "leaves a tile holding typed text with that text", typed: true, gone: false, closes: false, shown: "<p>没存上的字</p>" },
    { what: "closes a tile without edits whose note it removed", typed: false, gone: true, closes: true, shown: "<p>旧</p>" },
    { what: "keeps a tile holding typed text whose note it removed, with that text", typed: true, gone: true, closes: false, shown: "<p>没存上的字</p>" },
  ])("$what", async ({ typed, gone, closes, shown }) => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    if (typed) {
      fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
      typeRich("<p>没存上的字</p>");
    }
    if (gone) delete host.notes.t;
    else host.notes.t = { ...host.notes.t, content: "<p>同步来的</p>" };
    await act(async () => host.listeners.get("sync://finished")!({}));
    await flush();
    await flush();
    const text = document.querySelector(typed ? "[data-rich-surface]" : "[data-tile-card-content]")!.innerHTML;
    expect([text, host.calls.some(([name]) => name === "close")]).toEqual([shown, closes]);
    expect(saves()).toEqual([]);
  });
});

// A sync changes, moves or deletes notes without `notes-changed`: a surface that did not
// hear of it still holds the note as it read it.
describe("a note changed where the surface did not hear of it", () => {
  const tileOf = async (stored: Partial<NoteContent>) => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴", category: "工作" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    if (Object.keys(stored).length === 0) delete host.notes.t;
    else host.notes.t = { ...host.notes.t, ...stored };
    // Into editing and out again, without typing: leaving saves.
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    await flush();
  };

  test.each([
    { what: "changed", stored: { content: "<p>同步来的</p>" }, card: "<p>同步来的</p>" },
    { what: "renamed", stored: { title: "新名字" }, card: "<p>旧</p>" },
    { what: "moved to another category", stored: { category: "生活" }, card: "<p>旧</p>" },
  ])("a tile without edits of its own, leaving editing after its note was $what, writes nothing over it and shows it", async ({ stored, card }) => {
    const before = { ...host.notes.t };
    await tileOf(stored);
    expect(saves()).toEqual([]);
    expect(host.notes.t).toEqual({ ...before, ...host.notes.t, ...stored });
    expect(host.notes.t.category).toBe(stored.category ?? "工作");
    expect(document.querySelector("[data-tile-card-content]")!.innerHTML).toBe(card);
    expect(toasts).toEqual([]);
  });

  test("a tile without edits of its own whose note is gone makes no note again, and its unpin closes it", async () => {
    await tileOf({});
    expect([saves(), toasts]).toEqual([[], []]);
    fireEvent.click(screen.getByTitle("取消钉屏"));
    await flush();
    await flush();
    expect(saves()).toEqual([]);
    expect(host.calls.at(-1)).toEqual(["close"]);
  });

  test("keys typed while such a save reads the note stay, and the next save stores them beside the other version", async () => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    host.notes.t = { ...host.notes.t, content: "<p>同步来的</p>" };
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    const read = await holdNextNoteRead();
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    typeRich("<p>旧，新打的</p>");
    read();
    await flush();
    expect([saves(), document.querySelector("[data-rich-surface]")!.innerHTML]).toEqual([[], "<p>旧，新打的</p>"]);
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    expect(Object.values(host.notes).map((n) => [n.title, n.content])).toEqual([
      ["磁贴", "<p>旧，新打的</p>"],
      ["磁贴（另一版本）", "<p>同步来的</p>"],
    ]);
  });

  test("with tileSaveReturnsToPin on, the save button of a notepad showing such a note as stored turns it into a tile", async () => {
    host.config = { tileSaveReturnsToPin: true };
    host.notes.a = { ...note("a", { title: "会议" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "a" });
    host.notes.a = { ...host.notes.a, content: "<p>同步来的</p>" };
    fireEvent.click(screen.getByText("保存"));
    await flush();
    expect(saves()).toEqual([]);
    expect(document.querySelector("[data-surface-mode]")!.getAttribute("data-surface-mode")).toBe("tile");
    expect(document.querySelector("[data-tile-card-content]")!.innerHTML).toBe("<p>同步来的</p>");
  });

  test("a tile's edits saved after its note was moved to another category leave it there", async () => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴", category: "工作" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>旧，又写的</p>");
    host.notes.t = { ...host.notes.t, category: "生活" };
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    await flush();
    expect(saves()).toEqual([["notes_update", "t", { title: "磁贴", content: "<p>旧，又写的</p>", category: "生活" }]]);
  });

  test.each([
    { kind: "a notepad", label: "notepad-1", mode: "pad" as const },
    { kind: "a note tile", label: "tile-a", mode: "tile" as const },
  ])("$kind holding edits whose note was deleted elsewhere stores them as a note again and closes", async ({ label, mode }) => {
    host.label = label;
    host.notes.a = { ...note("a", { title: "会议", category: "工作" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "a", initialMode: mode });
    if (mode === "tile") fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>旧，又写的</p>");
    delete host.notes.a;
    await act(async () => host.listeners.get("notes-changed")!(null));
    await flush();
    if (mode === "tile") fireEvent.click(screen.getByTitle("取消钉屏"));
    else fireEvent.click(screen.getByTitle("关闭"));
    await flush();
    await flush();
    await flush();
    const made = Object.values(host.notes);
    expect(made.map((n) => [n.title, n.content])).toEqual([["会议", "<p>旧，又写的</p>"]]);
    expect(toasts.map((t) => t.message)).toEqual(["这篇笔记已不在数据文件夹中，已重新保存为「会议」"]);
    expect(host.calls.at(-1)).toEqual(mode === "tile" ? ["close"] : ["recycle_notepad_window", label]);
    // Unpinned, the tile closes: no tile of the new note opens in its stead.
    expect(host.calls.filter(([name]) => name === "toggle_tile_window" || name === "hide")).toEqual([]);
  });

  test.each([
    { kind: "a note tile", label: "tile-a", layer: "top", moves: true },
    { kind: "a notepad shown as a tile", label: "notepad-1", layer: "default", moves: false },
  ])("$kind whose edits were stored as a new note leaves editing as that note's tile: moves $moves", async ({ label, layer, moves }) => {
    host.label = label;
    host.layer = layer;
    host.notes.a = { ...note("a", { title: "会议" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "a", initialMode: "tile" });
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>旧，又写的</p>");
    delete host.notes.a;
    fireEvent.keyDown(window, { key: "Escape" });
    for (let i = 0; i < 6; i++) await flush();
    expect(Object.keys(host.notes)).toEqual(["new-1"]);
    const moved = host.calls.filter(([name]) => ["tile_layer_set", "hide", "toggle_tile_window", "close"].includes(name));
    expect(moved).toEqual(
      moves
        ? [["tile_layer_set", "new-1", "top", "tile-new-1"], ["hide"], ["toggle_tile_window", "new-1", { x: 0, y: 0, width: 300, height: 280 }], ["close"]]
        : [],
    );
  });
});

describe("a note tile", () => {
  test("shows the card, blank title as none, and folds into a capsule titled 空", async () => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "  " }), content: "<p>卡片正文</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    expect(document.querySelector("[data-tile-card-content]")).toHaveTextContent("卡片正文");
    expect(document.querySelector("[data-tile-card-title]")).toBeNull();
    fireEvent.click(document.querySelector("[data-note-tile-capsule='true']")!);
    await flush();
    expect(host.calls).toContainEqual(["set_window_capsule", "tile-t", true]);
    expect(document.querySelector("[data-tile-capsule-content]")).toHaveAttribute("data-tile-capsule-edge", "left");
    expect(screen.getByText("空")).toBeInTheDocument();
  });

  test.each([
    { layer: "bottom", sent: [["tile_layer_set", "t", "bottom", "tile-t"]] },
    { layer: "top", sent: [] },
  ])("on the $layer layer, losing focus asks again for the bottom only when it is there", async ({ layer, sent }) => {
    host.label = "tile-t";
    host.layer = layer;
    host.notes.t = { ...note("t"), content: "<p>x</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    fireEvent.blur(window);
    await flush();
    expect(host.calls.filter(([name]) => name === "tile_layer_set")).toEqual(sent);
  });

  test("a tile opened for editing that loses the focus before its note is read makes no other note, and saves its own once read", async () => {
    host.label = "tile-t";
    host.notes.t = { ...note("t"), content: "<p>原</p>" };
    const read = await holdNextNoteRead();
    // A newer tile takes the focus while this one's note is still on its way.
    await mount({ initialNoteId: "t", initialMode: "tile", startEditing: true });
    fireEvent.blur(window);
    await flush();
    expect(saves()).toEqual([]);
    read();
    await flush();
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>写下的</p>");
    fireEvent.blur(window);
    await flush();
    expect(saves()).toEqual([["notes_update", "t", expect.objectContaining({ content: "<p>写下的</p>" })]]);
  });

  test("the close action while editing keeps the edit: it is saved before the window closes", async () => {
    host.label = "tile-t";
    host.notes.t = { ...note("t", { title: "磁贴" }), content: "<p>旧</p>" };
    await mount({ initialNoteId: "t", initialMode: "tile" });
    fireEvent.doubleClick(document.querySelector("[data-tile-card-content]")!);
    typeRich("<p>新</p>");
    act(() => {
      window.dispatchEvent(new CustomEvent("zindle-vellix:surface-action", { detail: { action: "close" } }));
    });
    await flush();
    await flush();
    // Read on opening, and again before the save writes over it.
    expect(host.calls.map(([name]) => name)).toEqual(["notes_get", "notes_get", "notes_update", "close"]);
    expect(saves()[0][2]).toMatchObject({ content: "<p>新</p>" });
  });
});
