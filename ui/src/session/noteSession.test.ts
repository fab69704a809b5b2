import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { NoteContent, SaveNoteRequest } from "../lib/noteTypes";
import { note as meta } from "../test/notes";
import { NoteSession, type SessionCommands, type SessionEnvironment } from "./noteSession";

/** An in-memory notes store and file system that can fail or stall on demand. */
class FakeHost implements SessionCommands {
  notes = new Map<string, NoteContent>();
  files = new Map<string, { text: string; mtime: number }>();
  calls: string[] = [];
  failUpdate = false;
  stallUpdate: Promise<void> | null = null;
  stallGet = new Map<string, Promise<void>>();
  stallList: Promise<void> | null = null;
  /** Notes still in the index whose file is gone: reading fails, an update writes it anew. */
  filesGone = new Set<string>();
  /** Runs once right after the named file command read the file, before its answer arrives (another program's write). */
  afterCommand: { command: string; run: () => void } | null = null;
  /** Holds back the answer of a file write that has already landed. */
  stallFileWrite: Promise<void> | null = null;
  clock = 0;
  private counter = 0;

  add(id: string, fields: Partial<NoteContent> = {}): NoteContent {
    const n: NoteContent = { ...meta(id), content: `<p>${id}</p>`, ...fields };
    this.notes.set(id, n);
    return n;
  }

  notesList = async () => {
    this.calls.push("notes_list");
    await this.stallList;
    return [...this.notes.values()]
      .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1))
      .map(({ content: _c, ...m }) => m);
  };
  notesGet = async (id: string) => {
    this.calls.push(`notes_get ${id}`);
    await this.stallGet.get(id);
    const n = this.notes.get(id);
    if (!n) throw { code: "noteNotFound", message: `Note ${id} was not found` };
    if (this.filesGone.has(id)) throw { code: "io", message: "No such file or directory (os error 2)" };
    return { ...n };
  };
  notesCreate = async (request: SaveNoteRequest) => {
    this.calls.push("notes_create");
    const id = `new${++this.counter}`;
    return this.add(id, { ...request, format: request.format ?? "html", updatedAt: `2027-0${this.counter}` });
  };
  notesUpdate = async (id: string, request: SaveNoteRequest) => {
    this.calls.push(`notes_update ${id} ${request.content}`);
    await this.stallUpdate;
    if (this.failUpdate) throw { code: "io", message: "disk full" };
    const before = this.notes.get(id);
    if (!before) throw { code: "noteNotFound", message: "找不到该笔记" };
    const n = { ...before, ...request, updatedAt: `2028-${++this.counter}` };
    this.notes.set(id, n);
    this.filesGone.delete(id);
    return n;
  };
  notesDelete = async (id: string) => {
    this.calls.push(`notes_delete ${id}`);
    this.notes.delete(id);
  };
  notesImportMarkdown = async (path: string) => {
    this.calls.push(`notes_import_markdown ${path}`);
    if (path.endsWith(".png")) throw { code: "unsupportedFile", message: "x" };
    return this.add(`imp-${path}`, { format: "markdown", content: `# ${path}`, updatedAt: `2029-${++this.counter}` });
  };
  notesBackupOriginal = async (noteId: string) => {
    this.calls.push(`notes_backup_original ${noteId}`);
    return "";
  };
  listCategories = async (): Promise<string[]> => [];
  readExternalFile = async (path: string) => {
    this.calls.push(`read_external_file ${path}`);
    const f = this.files.get(path);
    if (!f) throw { code: "io", message: "No such file" };
    this.after("read_external_file");
    return f.text;
  };
  saveExternalFile = async (path: string, content: string) => {
    this.calls.push(`save_external_file ${path}`);
    if (this.failUpdate) throw { code: "io", message: "read-only" };
    this.files.set(path, { text: content, mtime: ++this.clock });
    await this.stallFileWrite;
  };
  getFileModifiedTime = async (path: string) => {
    const f = this.files.get(path);
    if (!f) throw { code: "io", message: "No such file" };
    return f.mtime;
  };
  private after(command: string): void {
    const hook = this.afterCommand;
    if (hook?.command !== command) return;
    this.afterCommand = null;
    hook.run();
  }
  imagesGetBaseDir = async () => "/data";

  updates = () => this.calls.filter((c) => c.startsWith("notes_update") || c.startsWith("save_external_file"));
}

let host: FakeHost;
let errors: unknown[];
let confirmAnswer: boolean;
let session: NoteSession;

function makeSession(settings = { noteAutoSave: true, externalFileAutoSave: true }, more: Partial<SessionEnvironment> = {}) {
  session = new NoteSession({
    commands: host,
    showError: (e) => errors.push(e),
    assetUrl: (p) => `asset://${p}`,
    confirm: () => confirmAnswer,
    now: () => Date.now(),
    pageHidden: () => false,
    ...more,
  });
  session.setSettings(settings);
  return session;
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  host = new FakeHost();
  errors = [];
  confirmAnswer = false;
});

afterEach(() => {
  session?.dispose();
  vi.useRealTimers();
});

describe("automatic save", () => {
  test("one save 900 ms after the last keystroke; typing every 500 ms postpones it", async () => {
    host.add("a");
    makeSession();
    await session.initialLoad();
    for (let i = 0; i < 4; i++) {
      session.editContent(`<p>v${i}</p>`);
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(host.updates()).toEqual([]);
    await vi.advanceTimersByTimeAsync(400);
    expect(host.updates()).toEqual(["notes_update a <p>v3</p>"]);
    expect(session.getState().saveState).toBe("saved");
  });

  test("with autosave off nothing is saved until a forced save", async () => {
    host.add("a");
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    session.editContent("<p>typed</p>");
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.updates()).toEqual([]);
    expect(await session.save(true)).toBe(true);
    expect(host.updates()).toEqual(["notes_update a <p>typed</p>"]);
  });

  test("typing during a slow save leaves the note dirty and saves again 900 ms later", async () => {
    host.add("a");
    makeSession();
    await session.initialLoad();
    let release!: () => void;
    host.stallUpdate = new Promise((r) => (release = r));
    session.editContent("<p>one</p>");
    await vi.advanceTimersByTimeAsync(900);
    expect(session.getState().saveState).toBe("saving");
    session.editContent("<p>two</p>");
    host.stallUpdate = null;
    release();
    await flush();
    expect(session.getState().saveState).toBe("dirty");
    await vi.advanceTimersByTimeAsync(900);
    expect(host.updates()).toEqual(["notes_update a <p>one</p>", "notes_update a <p>two</p>"]);
    expect(session.getState().saveState).toBe("saved");
  });

  test("waits while an input method composes, so another window's change cannot replace the letters under it", async () => {
    host.add("a");
    makeSession();
    await session.initialLoad();
    session.setComposing(true);
    session.editContent("<p>kai</p>");
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.updates()).toEqual([]);
    // Another window saves the note meanwhile: this window keeps its composition.
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>elsewhere</p>" });
    await session.onNotesChanged();
    expect(session.getState().display).toBe("<p>kai</p>");
    session.editContent("<p>开会</p>");
    session.setComposing(false);
    await vi.advanceTimersByTimeAsync(900);
    expect(host.updates()).toEqual(["notes_update a <p>开会</p>"]);
    expect(session.getState().saveState).toBe("saved");
  });
});

describe("a failed automatic save", () => {
  // A full disk or a vanished folder: the save fails until space is freed or the folder is back.
  const open = {
    "a note": async () => {
      host.add("a");
      await session.initialLoad();
    },
    "an external file": async () => {
      host.files.set("/x/file.md", { text: "file", mtime: 1 });
      await session.openPath("/x/file.md");
    },
  };
  test.each(Object.entries(open))("of %s shows the error once and is tried every 5 s until it is stored", async (_what, openItem) => {
    makeSession();
    await openItem();
    host.failUpdate = true;
    session.editContent("typed");
    await vi.advanceTimersByTimeAsync(900);
    expect([host.updates().length, session.getState().saveState, errors.length]).toEqual([1, "error", 1]);
    await vi.advanceTimersByTimeAsync(5000);
    await vi.advanceTimersByTimeAsync(5000);
    expect([host.updates().length, session.getState().saveState, errors.length]).toEqual([3, "error", 1]);
    host.failUpdate = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect([host.updates().length, session.getState().saveState, errors.length]).toEqual([4, "saved", 1]);
    await vi.advanceTimersByTimeAsync(30000);
    expect(host.updates().length).toBe(4);
  });

  test("is tried again 900 ms after the next edit, quietly, and a later failure speaks again", async () => {
    host.add("a");
    makeSession();
    await session.initialLoad();
    host.failUpdate = true;
    session.editContent("<p>one</p>");
    await vi.advanceTimersByTimeAsync(900);
    session.editContent("<p>two</p>");
    await vi.advanceTimersByTimeAsync(900);
    expect([host.updates(), errors.length]).toEqual([["notes_update a <p>one</p>", "notes_update a <p>two</p>"], 1]);
    host.failUpdate = false;
    await vi.advanceTimersByTimeAsync(5000);
    expect(session.getState().saveState).toBe("saved");
    host.failUpdate = true;
    session.editContent("<p>three</p>");
    await vi.advanceTimersByTimeAsync(900);
    expect(errors.length).toBe(2);
  });

  test.each([
    { what: "the open file is taken off the list unsaved", leave: () => session.removeExternal("/x/file.md") },
    { what: "autosave is turned off", leave: async () => session.setSettings({ noteAutoSave: false, externalFileAutoSave: false }) },
  ])("is not tried again once $what", async ({ leave }) => {
    host.files.set("/x/file.md", { text: "file", mtime: 1 });
    makeSession();
    confirmAnswer = false;
    await session.openPath("/x/file.md");
    host.failUpdate = true;
    session.editContent("typed");
    await vi.advanceTimersByTimeAsync(900);
    await leave();
    await vi.advanceTimersByTimeAsync(30000);
    expect(host.updates().length).toBe(1);
  });

  test("of a deleted note is not tried again", async () => {
    host.add("a", { updatedAt: "2026-05-01" });
    host.add("b", { updatedAt: "2026-04-01" });
    makeSession();
    await session.initialLoad();
    host.failUpdate = true;
    session.editContent("<p>typed</p>");
    await vi.advanceTimersByTimeAsync(900);
    await session.deleteNote("a");
    expect(session.getState().openId).toBe("b");
    await vi.advanceTimersByTimeAsync(30000);
    expect(host.updates()).toEqual(["notes_update a <p>typed</p>"]);
  });
});

describe("the open note gone from the store", () => {
  // The data folder (or the note's file) was deleted while the note was open.
  test.each([
    { what: "the automatic save", run: async () => void (await vi.advanceTimersByTimeAsync(900)) },
    { what: "the save before a new note", run: () => session.createNote("html") },
  ])("$what stores the editor's title and text as a note again and goes on", async ({ run }) => {
    host.add("a", { title: "Plan", category: "work" });
    const storedAgain: string[] = [];
    makeSession(undefined, { onStoredAgain: (title) => storedAgain.push(title) });
    await session.initialLoad();
    session.editContent("<p>typed</p>");
    host.notes.clear();
    await run();
    await flush();
    const again = [...host.notes.values()].find((n) => n.content === "<p>typed</p>");
    expect(again).toMatchObject({ title: "Plan", category: "work", format: "html" });
    expect(storedAgain).toEqual(["Plan"]);
    expect(errors).toEqual([]);
    expect(session.getState().notes.some((n) => n.id === again!.id)).toBe(true);
  });

  test("a note whose file alone was deleted is saved into its file again", async () => {
    host.add("a", { title: "Plan" });
    makeSession();
    await session.initialLoad();
    session.editContent("<p>typed</p>");
    host.filesGone.add("a");
    await vi.advanceTimersByTimeAsync(900);
    await flush();
    expect([errors, session.getState().saveState, host.notes.get("a")?.content]).toEqual([[], "saved", "<p>typed</p>"]);
    expect(host.notes.size).toBe(1);
  });

  test("the editor then shows the stored note, and later saves go to it", async () => {
    host.add("a", { title: "Plan" });
    makeSession();
    await session.initialLoad();
    session.editContent("<p>one</p>");
    host.notes.clear();
    await vi.advanceTimersByTimeAsync(900);
    const id = session.getState().openId!;
    expect([id === "a", session.getState().saveState]).toEqual([false, "saved"]);
    session.editContent("<p>two</p>");
    await vi.advanceTimersByTimeAsync(900);
    expect(host.updates().at(-1)).toBe(`notes_update ${id} <p>two</p>`);
    expect(host.notes.size).toBe(1);
  });
});

describe("switching away from a note whose save failed", () => {
  const paths: [string, (s: NoteSession) => Promise<unknown>][] = [
    ["selecting another note", (s) => s.select("b")],
    ["creating a note", (s) => s.createNote("html")],
    ["importing files", (s) => s.importPaths(["/x/in.md"])],
    ["the open-note event", (s) => s.openFromEvent("b")],
    ["opening a path", (s) => s.openPath("/x/file.md")],
    ["selecting a listed file", (s) => s.selectExternal("/x/file.md")],
    ["the save before adding a child, converting or opening a tile", (s) => s.save(false)],
    ["another data folder", (s) => s.changeStore(async () => host.calls.push("change store"))],
  ];
  // The switch's own save fails, or the automatic save failed before the switch.
  const failures = [
    ["its save fails", false],
    ["after the automatic save failed", true],
  ] as const;
  const cases = paths.flatMap(([label, act]) => failures.map(([when, auto]) => [label, when, auto, act] as const));
  test.each(cases)("%s (%s) keeps the note open with its edits and the error", async (_label, _when, auto, act) => {
    host.add("a", { updatedAt: "2026-05-01" });
    host.add("b", { updatedAt: "2026-04-01" });
    host.files.set("/x/file.md", { text: "file", mtime: 1 });
    makeSession({ noteAutoSave: auto, externalFileAutoSave: auto });
    await session.initialLoad();
    host.failUpdate = true;
    session.editContent("<p>unsaved words</p>");
    if (auto) {
      await vi.advanceTimersByTimeAsync(900);
      expect(session.getState().saveState).toBe("error");
    }
    await act(session);
    const s = session.getState();
    expect([s.openId, s.display, s.saveState]).toEqual(["a", "<p>unsaved words</p>", "error"]);
    expect(host.calls.filter((c) => /notes_create|notes_import|read_external|notes_get b|change store/.test(c))).toEqual([]);
    // The switch tried to store the text once more.
    expect(host.updates().length).toBe(auto ? 2 : 1);
  });

  test("after a successful save the switch goes ahead", async () => {
    host.add("a", { updatedAt: "2026-05-01" });
    host.add("b", { updatedAt: "2026-04-01" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    session.editContent("<p>words</p>");
    await session.select("b");
    expect([session.getState().openId, host.notes.get("a")!.content]).toEqual(["b", "<p>words</p>"]);
  });
});

describe("only the user's own edits make a note dirty", () => {
  // The editor cleans up what it loads (a bare address becomes a link, stray styles go)
  // and reports that form as a change, on load and again when it loses the focus.
  const stored = '<p style="mso-x: 1">see https://example.org</p>';
  const cleaned = '<p>see <a data-zindle-url="https://example.org">【网址】</a></p>';
  const load = async () => {
    host.add("a", { content: stored });
    makeSession();
    await session.initialLoad();
    session.editorLoaded(session.getState().display, cleaned);
    session.editContent(cleaned);
  };

  test.each([
    ["viewing, focusing and leaving", async () => session.editContent(cleaned)],
    ["Ctrl+S without typing", async () => void (await session.save(true))],
    ["typing and taking it back", async () => {
      session.editContent("<p>typed</p>");
      session.editContent(cleaned);
    }],
    ["a search mark put in and removed", async () => session.editContent(cleaned.replace("see", '<mark data-search-mark="1">see</mark>'))],
  ])("%s writes nothing", async (_label, act) => {
    await load();
    await act();
    await vi.advanceTimersByTimeAsync(5000);
    expect([host.updates(), session.getState().saveState, host.notes.get("a")!.content]).toEqual([[], "saved", stored]);
  });

  test("a real edit is saved, and after it the saved text is the unchanged note", async () => {
    await load();
    session.editTitle("Links");
    await vi.advanceTimersByTimeAsync(900);
    expect(host.updates()).toEqual([`notes_update a ${cleaned}`]);
    expect(await session.save(true)).toBe(true);
    expect(host.updates().length).toBe(1);
  });
});

describe("opening", () => {
  test("a slower notes_get finishing after another open is dropped", async () => {
    host.add("a", { updatedAt: "2026-05-01" });
    host.add("b");
    host.add("c");
    makeSession();
    await session.initialLoad();
    let release!: () => void;
    host.stallGet.set("b", new Promise((r) => (release = r)));
    const slow = session.openNote("b");
    await session.openNote("c");
    release();
    await slow;
    expect(session.getState().openId).toBe("c");
  });

  test("a legacy plain-text note opens converted, backs up once and is not rewritten", async () => {
    host.add("old", { content: "line one\nline two" });
    makeSession();
    await session.initialLoad();
    expect(session.getState().display).toBe("<p>line one<br>line two</p>");
    expect(host.calls.filter((c) => c.startsWith("notes_backup_original"))).toEqual(["notes_backup_original old"]);
    expect(host.updates()).toEqual([]);
  });

  test("a failing open keeps the previous note and shows the error", async () => {
    host.add("a");
    makeSession();
    await session.initialLoad();
    await session.select("missing");
    expect([session.getState().openId, errors.length, session.getState().loading]).toEqual(["a", 1, false]);
  });

  test("following a link sets the back target, and back returns", async () => {
    host.add("a", { title: "A", updatedAt: "2026-05-01" });
    host.add("b", { title: "B" });
    makeSession();
    await session.initialLoad();
    await session.followLink("a");
    expect(session.getState().backTarget).toBe(null);
    await session.followLink("b");
    expect([session.getState().openId, session.getState().backTarget]).toEqual(["b", { id: "a", title: "A" }]);
    await session.goBack();
    expect([session.getState().openId, session.getState().backTarget]).toEqual(["a", null]);
  });
});

test("opening and saving a note keep its place in the manual order", async () => {
  host.add("a", { manualOrder: 2, updatedAt: "2026-02" });
  host.add("b", { manualOrder: 7, updatedAt: "2026-01" });
  // As the host answers: the content of a note carries no manual order.
  const get = host.notesGet;
  host.notesGet = async (id) => {
    const { manualOrder: _m, ...rest } = await get(id);
    return rest as NoteContent;
  };
  makeSession({ noteAutoSave: false, externalFileAutoSave: false });
  await session.initialLoad();
  await session.select("b");
  session.editContent("<p>b edited</p>");
  expect(await session.save(false)).toBe(true);
  const order = Object.fromEntries(session.getState().notes.map((n) => [n.id, n.manualOrder]));
  expect(order).toEqual({ a: 2, b: 7 });
});

describe("leaving a note saves what the editor holds", () => {
  test("text the editor has not reported yet is saved before another note opens", async () => {
    host.add("a", { content: "<p>a</p>", updatedAt: "2026-02" });
    host.add("b", { content: "<p>b</p>", updatedAt: "2026-01" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    let editor = "<p>a</p>";
    session.setEditorReader(() => editor);
    session.editContent("<p>a typed</p>");
    editor = "<p>a typed fast</p>";
    await session.select("b");
    expect(host.notes.get("a")!.content).toBe("<p>a typed fast</p>");
    expect(session.getState().openId).toBe("b");
  });

  test("typing that arrives while the switch's save runs is saved too", async () => {
    host.add("a", { content: "<p>a</p>", updatedAt: "2026-02" });
    host.add("b", { content: "<p>b</p>", updatedAt: "2026-01" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    let editor = "<p>one</p>";
    session.setEditorReader(() => editor);
    let release!: () => void;
    host.stallUpdate = new Promise((r) => (release = r));
    const switching = session.select("b");
    await flush();
    editor = "<p>one two</p>";
    session.editContent(editor);
    host.stallUpdate = null;
    release();
    await switching;
    expect(host.updates()).toEqual(["notes_update a <p>one</p>", "notes_update a <p>one two</p>"]);
    expect(session.getState().openId).toBe("b");
  });

  // Typing into the note still shown while the next item is read or made.
  const slowOpens: [string, keyof FakeHost, (s: NoteSession) => Promise<unknown>, RegExp][] = [
    ["selecting another note", "notesGet", (s) => s.select("b"), /^b$/],
    ["the open-note event", "notesGet", (s) => s.openFromEvent("b"), /^b$/],
    ["creating a note", "notesCreate", (s) => s.createNote("html"), /^new\d$/],
    ["importing a file", "notesImportMarkdown", (s) => s.importPaths(["/x/in.md"]), /^imp-\/x\/in\.md$/],
    ["opening a path", "readExternalFile", (s) => s.openPath("/x/file.md"), /^\/x\/file\.md$/],
    ["selecting a listed file", "readExternalFile", (s) => s.selectExternal("/x/file.md"), /^\/x\/file\.md$/],
  ];
  test.each(slowOpens)("typing while %s is under way is saved in the note it was typed into", async (_label, command, act, next) => {
    host.add("a", { content: "<p>a</p>", updatedAt: "2026-02" });
    host.add("b", { content: "<p>b</p>", updatedAt: "2026-01" });
    host.files.set("/x/file.md", { text: "file", mtime: 1 });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    session.editContent("<p>a one</p>");
    let release!: () => void;
    let reached!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const underWay = new Promise<void>((r) => (reached = r));
    const run = host[command] as (...args: unknown[]) => Promise<unknown>;
    // Only the next item's own read or make waits (the save of "a" reads "a" first).
    Object.assign(host, {
      [command]: async (...args: unknown[]) => (args[0] === "a" ? undefined : (reached(), await gate), run(...args)),
    });
    const switching = act(session);
    await underWay;
    expect(session.getState().openId).toBe("a");
    session.editContent("<p>a one two</p>");
    release();
    await switching;
    expect(host.notes.get("a")!.content).toBe("<p>a one two</p>");
    expect([session.getState().openId, session.getState().saveState]).toEqual([expect.stringMatching(next), "saved"]);
  });

  test("typing while the next note is read whose save then fails keeps the note open with it", async () => {
    host.add("a", { content: "<p>a</p>", updatedAt: "2026-02" });
    host.add("b", { content: "<p>b</p>", updatedAt: "2026-01" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    let release!: () => void;
    host.stallGet.set("b", new Promise((r) => (release = r)));
    const switching = session.select("b");
    await vi.waitFor(() => expect(host.calls).toContain("notes_get b"));
    session.editContent("<p>late words</p>");
    host.failUpdate = true;
    release();
    await switching;
    const s = session.getState();
    expect([s.openId, s.display, s.saveState, errors.length]).toEqual(["a", "<p>late words</p>", "error", 1]);
  });

  test("an editor that shows the unchanged note causes no save", async () => {
    host.add("a", { content: "<p>a</p>", updatedAt: "2026-02" });
    host.add("b", { content: "<p>b</p>", updatedAt: "2026-01" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    session.setEditorReader(() => "<p>a</p>");
    await session.select("b");
    expect(host.updates()).toEqual([]);
  });
});

describe("two windows editing one note", () => {
  const otherWindow = (kept: string[], more: Partial<SessionEnvironment> = {}) =>
    new NoteSession({
      ...more,
      onOtherVersionKept: (title) => kept.push(title),
      commands: host,
      showError: (e) => errors.push(e),
      assetUrl: (p) => `asset://${p}`,
      confirm: () => false,
      now: () => Date.now(),
      pageHidden: () => false,
    });

  /** This window and a second one on the list's first note, each holding its own edit (saved by hand). */
  async function twoWindowsEditing(kept: string[], more: Partial<SessionEnvironment> = {}) {
    const byHand = { noteAutoSave: false, externalFileAutoSave: false };
    makeSession(byHand, more);
    const second = otherWindow(kept, more);
    second.setSettings(byHand);
    await session.initialLoad();
    await second.initialLoad();
    session.editContent("<p>first window</p>");
    second.editContent("<p>second window</p>");
    return second;
  }

  test("both texts survive: the later save wins the note, the earlier one is kept as a note of its own", async () => {
    host.add("a", { title: "日记", content: "<p>v1</p>", category: "工作" });
    const kept: string[] = [];
    const second = await twoWindowsEditing(kept);
    try {
      expect(await session.save(false)).toBe(true);
      await second.onNotesChanged();
      expect(second.getState().display).toBe("<p>second window</p>");
      expect(await second.save(false)).toBe(true);
      const notes = [...host.notes.values()];
      expect(host.notes.get("a")!.content).toBe("<p>second window</p>");
      const copy = notes.find((n) => n.id !== "a")!;
      expect([copy.title, copy.content, copy.category]).toEqual(["日记（另一版本）", "<p>first window</p>", "工作"]);
      expect(kept).toEqual(["日记（另一版本）"]);
      // The first window, holding no edits, now shows the text that won.
      await session.onNotesChanged();
      expect(session.getState().display).toBe("<p>second window</p>");
    } finally {
      second.dispose();
    }
  });

  test("a rename saved in one window survives the other's later save of its text, as another version", async () => {
    host.add("a", { title: "日记", content: "<p>v1</p>" });
    const kept: string[] = [];
    const byHand = { noteAutoSave: false, externalFileAutoSave: false };
    makeSession(byHand);
    const second = otherWindow(kept);
    second.setSettings(byHand);
    try {
      await session.initialLoad();
      await second.initialLoad();
      session.editTitle("新日记");
      second.editContent("<p>second window</p>");
      expect(await session.save(false)).toBe(true);
      expect(await second.save(false)).toBe(true);
      expect([...host.notes.values()].map((n) => [n.title, n.content])).toEqual([
        ["日记", "<p>second window</p>"],
        ["新日记（另一版本）", "<p>v1</p>"],
      ]);
      expect(kept).toEqual(["新日记（另一版本）"]);
    } finally {
      second.dispose();
    }
  });

  /** One lock manager for the test's windows, as the web engine's is for the real ones. */
  function lockManager(): SessionEnvironment["exclusive"] {
    const tails = new Map<string, Promise<unknown>>();
    return <T,>(name: string, work: () => Promise<T>) => {
      const run = (tails.get(name) ?? Promise.resolve()).then(work, work);
      tails.set(name, run.catch(() => undefined));
      return run;
    };
  }

  test("two windows saving at the same moment keep both texts", async () => {
    host.add("a", { title: "日记", content: "<p>v1</p>" });
    const second = await twoWindowsEditing([], { exclusive: lockManager() });
    try {
      // Each save reads the stored note before it writes: the reads must not both come first.
      expect(await Promise.all([session.save(false), second.save(false)])).toEqual([true, true]);
      const texts = [...host.notes.values()].map((n) => n.content).sort();
      expect(texts).toEqual(["<p>first window</p>", "<p>second window</p>"]);
    } finally {
      second.dispose();
    }
  });

  test("saving one's own edits again and again keeps no copy", async () => {
    host.add("a", { content: "<p>v1</p>" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    for (const text of ["<p>v2</p>", "<p>v3</p>", "<p>v4</p>"]) {
      session.editContent(text);
      expect(await session.save(false)).toBe(true);
    }
    expect([...host.notes.keys()]).toEqual(["a"]);
    expect(host.notes.get("a")!.content).toBe("<p>v4</p>");
  });
});

describe("refreshes", () => {
  test("notes-changed brings a saved note up to date and leaves a dirty one alone", async () => {
    host.add("a", { content: "<p>v1</p>" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>from another window</p>", title: "T2" });
    await session.onNotesChanged();
    expect([session.getState().display, session.getState().title]).toEqual(["<p>from another window</p>", "T2"]);
    session.editContent("<p>mine</p>");
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>theirs</p>" });
    await session.onNotesChanged();
    expect([session.getState().display, session.getState().saveState]).toEqual(["<p>mine</p>", "dirty"]);
  });

  test.each([
    ["not saved yet", false, "dirty"],
    ["whose save failed", true, "error"],
  ])("notes-changed and a sync leave edits %s in the editor", async (_label, failSave, state) => {
    host.add("a", { content: "<p>v1</p>" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    session.editContent("<p>mine</p>");
    host.failUpdate = failSave;
    if (failSave) await session.save(true);
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>theirs</p>" });
    await session.onNotesChanged();
    await session.onSyncFinished();
    await vi.advanceTimersByTimeAsync(10000);
    expect([session.getState().display, session.getState().saveState]).toEqual(["<p>mine</p>", state]);
  });

  test.each([
    ["notes-changed", () => session.onNotesChanged()],
    ["a sync", () => session.onSyncFinished()],
  ])("a key the editor has not reported yet survives %s of the same note, and the other version is kept", async (_label, change) => {
    host.add("a", { title: "日记", content: "<p>v1</p>" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    let editor = "<p>v1</p>";
    session.setEditorReader(() => editor);
    await vi.advanceTimersByTimeAsync(5000);
    // A big note reports its text only once typing pauses: this key is in the editor alone.
    editor = "<p>v1 key</p>";
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>theirs</p>" });
    await change();
    await vi.advanceTimersByTimeAsync(10000);
    expect([session.getState().display, session.getState().saveState]).toEqual(["<p>v1 key</p>", "dirty"]);
    expect(await session.save(false)).toBe(true);
    expect([...host.notes.values()].map((n) => [n.title, n.content])).toEqual([
      ["日记", "<p>v1 key</p>"],
      ["日记（另一版本）", "<p>theirs</p>"],
    ]);
  });

  // Another window (or a device, through sync) turned the open note into the other format.
  const conversions = [
    ["rich text to Markdown", "html", "<h2>标题</h2><p>一</p>", "markdown", "## 标题\n\n一", "## 标题\n\n一 key", "<p>mine</p>"],
    ["Markdown to rich text", "markdown", "## 标题", "html", "<h2>标题</h2>", "<h2>标题 key</h2>", "## mine"],
    ["an empty note to Markdown", "html", "", "markdown", "", "key", "<p>mine</p>"],
  ] as const;

  test.each(conversions)(
    "a note turned from %s elsewhere is shown in its new format, and the next save keeps that format",
    async (_label, from, before, to, after, typed) => {
      host.add("a", { format: from, content: before });
      makeSession({ noteAutoSave: false, externalFileAutoSave: false });
      await session.initialLoad();
      host.notes.set("a", { ...host.notes.get("a")!, format: to, content: after });
      await session.onNotesChanged();
      expect([session.getState().format, session.getState().display]).toEqual([to, after]);
      session.editContent(typed);
      expect(await session.save(false)).toBe(true);
      expect([host.notes.get("a")!.format, host.notes.get("a")!.content]).toEqual([to, typed]);
    },
  );

  test.each(conversions)(
    "edits held while the note was turned from %s elsewhere are saved in their own format, the turned note kept beside them",
    async (_label, from, before, to, after, _typed, mine) => {
      host.add("a", { title: "日记", format: from, content: before });
      makeSession({ noteAutoSave: false, externalFileAutoSave: false });
      await session.initialLoad();
      session.editContent(mine);
      host.notes.set("a", { ...host.notes.get("a")!, format: to, content: after });
      await session.onNotesChanged();
      expect(await session.save(false)).toBe(true);
      const stored = [...host.notes.values()].map((n) => [n.title, n.format, n.content]);
      expect(stored[0]).toEqual(["日记", from, mine]);
      // An empty note turned into the other format has no text of its own to keep.
      expect(stored.slice(1)).toEqual(after === "" ? [] : [["日记（另一版本）", to, after]]);
    },
  );

  test("when the open note disappears the first note opens, or the editor clears", async () => {
    host.add("a", { updatedAt: "2026-05-01" });
    host.add("b", { updatedAt: "2026-04-01" });
    makeSession();
    await session.initialLoad();
    host.notes.delete("a");
    await session.onNotesChanged();
    expect(session.getState().openId).toBe("b");
    await session.deleteNote("b");
    expect([session.getState().openId, session.getState().saveState]).toEqual([null, "idle"]);
  });

  test("deleting many notes reads the list once, after the last, and leaves the open one's place to the first left", async () => {
    for (const [id, day] of [["a", "05"], ["b", "04"], ["c", "03"], ["d", "02"]]) host.add(id, { updatedAt: `2026-${day}-01` });
    makeSession();
    await session.initialLoad();
    host.calls.length = 0;
    await session.deleteNotes(["a", "b", "c"]);
    expect(host.calls).toEqual(["notes_delete a", "notes_delete b", "notes_delete c", "notes_list", "notes_get d"]);
    expect([session.getState().openId, session.getState().notes.map((n) => n.id)]).toEqual(["d", ["d"]]);
  });

  test("a sync change waits until 3 s after the last keystroke, retrying every 800 ms", async () => {
    host.add("a", { content: "<p>base</p>" });
    makeSession();
    await session.initialLoad();
    session.editContent("<p>typed</p>");
    await vi.advanceTimersByTimeAsync(1100); // saved at 900 ms
    expect(session.getState().saveState).toBe("saved");
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>synced</p>" });
    await session.onSyncFinished();
    expect(session.getState().display).toBe("<p>typed</p>");
    await vi.advanceTimersByTimeAsync(1600); // 2700 ms after the keystroke: still busy
    expect(session.getState().display).toBe("<p>typed</p>");
    await vi.advanceTimersByTimeAsync(800);
    expect(session.getState().display).toBe("<p>synced</p>");
  });

  test("a sync that brings the stored content back is ignored", async () => {
    host.add("a", { content: "<p>base</p>" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    session.editContent("<p>local</p>");
    await session.onSyncFinished();
    await vi.advanceTimersByTimeAsync(10000);
    expect(session.getState().display).toBe("<p>local</p>");
  });
});

describe("a start with the lists already read", () => {
  test("shows them at once; the first re-list keeps them as they are and opens the first note", async () => {
    host.add("a", { updatedAt: "2026-05-02", title: "A" });
    host.add("b", { updatedAt: "2026-05-01", title: "B" });
    const notes = await host.notesList();
    host.calls = [];
    host.listCategories = async () => ["工作"];
    makeSession(undefined, { firstList: { notes, categories: ["工作"] } });
    const first = session.getState();
    expect(first.notes).toBe(notes);
    expect(first.categories).toEqual(["工作"]);
    expect(first.openId).toBeNull();
    // Unchanged: the same objects, so nothing renders again.
    const relisted = await session.reload();
    expect(relisted).toBe(notes);
    expect(session.getState().categories).toBe(first.categories);
    await session.openAtStart(relisted);
    expect(session.getState().openId).toBe("a");
    expect(host.calls).toEqual(["notes_list", "notes_get a"]);
  });
});

test("a change to what the session already holds tells no listener, so the window does not render again", async () => {
  host.add("a", { format: "markdown", content: "# a" });
  makeSession();
  await session.initialLoad();
  await session.loadImageBaseDir();
  let told = 0;
  const stop = session.subscribe(() => (told += 1));
  const before = session.getState();
  session.setLoading(false);
  session.setViewMode(before.viewMode);
  await session.loadImageBaseDir();
  expect(told).toBe(0);
  expect(session.getState()).toBe(before);
  session.setLoading(true);
  expect(told).toBe(1);
  stop();
});

describe("the list while re-lists run", () => {
  /** The host's list as it is when asked for, handed over when `release` is called. */
  function stalledLists() {
    const releases: (() => void)[] = [];
    const list = host.notesList;
    host.notesList = async () => {
      const snapshot = await list();
      await new Promise<void>((resolve) => releases.push(resolve));
      return snapshot;
    };
    return {
      asked: () => releases.length,
      release: async () => {
        releases.shift()?.();
        await flush();
      },
    };
  }
  const titles = () => session.getState().notes.map((n) => `${n.id}:${n.title}`);

  test("a save answered while a re-list runs stays shown when that older list arrives", async () => {
    host.add("a", { updatedAt: "2026-05-02", title: "A" });
    host.add("b", { updatedAt: "2026-05-01", title: "B" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    const lists = stalledLists();
    const relisted = session.reload();
    await flush();
    session.editTitle("A saved");
    expect(await session.save(true)).toBe(true);
    expect(titles()).toEqual(["a:A saved", "b:B"]);
    await lists.release();
    await relisted;
    expect(titles()).toEqual(["a:A saved", "b:B"]);
    // The re-list after the save's notes-changed has the host's word.
    const changed = session.onNotesChanged();
    await flush();
    await lists.release();
    await changed;
    expect(session.getState().notes.find((n) => n.id === "a")).toMatchObject({ title: "A saved", updatedAt: host.notes.get("a")!.updatedAt });
  });

  test("a burst of notes-changed lists twice at most and reads the open note once, after the last list", async () => {
    host.add("a", { updatedAt: "2026-05-02", content: "<p>v1</p>" });
    host.add("b", { updatedAt: "2026-05-01" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    const lists = stalledLists();
    host.calls = [];
    const burst = [session.onNotesChanged()];
    await flush();
    // Another window changes both notes while the first re-list runs.
    host.notes.set("a", { ...host.notes.get("a")!, content: "<p>theirs</p>", title: "A2", updatedAt: "2026-05-04" });
    host.notes.set("b", { ...host.notes.get("b")!, title: "B2", updatedAt: "2026-05-03" });
    for (let i = 0; i < 5; i++) burst.push(session.onNotesChanged());
    await flush();
    expect(lists.asked()).toBe(1);
    await lists.release();
    expect(lists.asked()).toBe(1);
    await lists.release();
    await Promise.all(burst);
    expect(host.calls.filter((c) => c === "notes_list")).toHaveLength(2);
    expect(host.calls.filter((c) => c.startsWith("notes_get"))).toEqual(["notes_get a"]);
    expect(titles()).toEqual(["a:A2", "b:B2"]);
    expect(session.getState().display).toBe("<p>theirs</p>");
  });

  test.each([
    {
      what: "save",
      change: () => {
        session.editTitle("A saved");
        return session.save(true);
      },
      shown: (n: { title: string }) => n.title === "A saved",
    },
    { what: "creation", change: () => session.createNote("html"), shown: (n: { id: string }) => n.id.startsWith("new") },
  ])("the notes-changed of this window's own $what re-lists once its answer is in the list and painted", async ({ change, shown }) => {
    host.add("a", { updatedAt: "2026-05-02", title: "A" });
    let painted: () => void = () => {};
    let paints = 0;
    makeSession(
      { noteAutoSave: false, externalFileAutoSave: false },
      { afterNextPaint: () => new Promise<void>((resolve) => ((painted = resolve), paints++)) },
    );
    await session.initialLoad();
    let answer: () => void = () => {};
    host.stallUpdate = new Promise<void>((resolve) => (answer = resolve));
    const createNow = host.notesCreate;
    let answerCreate: () => void = () => {};
    const created = new Promise<void>((resolve) => (answerCreate = resolve));
    host.notesCreate = async (request) => {
      await created;
      return createNow(request);
    };
    host.calls = [];
    const changing = change();
    await flush();
    // The host announces the change before its answer arrives.
    const changed = session.onNotesChanged();
    await flush();
    expect(host.calls.filter((c) => c === "notes_list")).toEqual([]);
    answer();
    answerCreate();
    await changing;
    await flush();
    expect(session.getState().notes.some(shown)).toBe(true);
    expect(paints).toBe(1);
    expect(host.calls.filter((c) => c === "notes_list")).toEqual([]);
    painted();
    await changed;
    expect(host.calls.filter((c) => c === "notes_list")).toEqual(["notes_list"]);
    expect(session.getState().notes.some(shown)).toBe(true);
    // Another window's change lists at once.
    const other = session.onNotesChanged();
    await flush();
    expect(host.calls.filter((c) => c === "notes_list")).toHaveLength(2);
    await other;
    expect(paints).toBe(1);
  });

  test("the first list is shown without waiting for input; later lists wait for it", async () => {
    host.add("a", { updatedAt: "2026-05-02", title: "A" });
    const yields: (() => void)[] = [];
    makeSession(
      { noteAutoSave: false, externalFileAutoSave: false },
      { yieldToInput: () => new Promise<void>((resolve) => yields.push(resolve)) },
    );
    const first = session.reload();
    await flush();
    expect(yields).toHaveLength(0);
    expect(titles()).toEqual(["a:A"]);
    await first;
    host.notes.set("a", { ...host.notes.get("a")!, title: "A2", updatedAt: "2026-05-03" });
    const second = session.reload();
    await flush();
    expect(yields).toHaveLength(1);
    expect(titles()).toEqual(["a:A"]);
    yields[0]();
    await second;
    expect(titles()).toEqual(["a:A2"]);
  });

  test("a note made and deleted here while a re-list runs is not brought back by it", async () => {
    host.add("a", { updatedAt: "2026-05-02" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    const lists = stalledLists();
    const early = session.reload();
    await flush();
    await session.createNote("html");
    const made = session.getState().openId!;
    expect(titles()).toContain(`${made}:`);
    const deleted = session.deleteNote(made);
    await flush();
    await lists.release();
    await early;
    expect(titles()).toEqual(["a:a"]);
    await lists.release();
    await deleted;
    expect(titles()).toEqual(["a:a"]);
  });
});

describe("create, import, delete", () => {
  test("dropping two files imports both and opens the second; the first failure stops the rest", async () => {
    makeSession();
    await session.initialLoad();
    await session.importPaths(["/a.md", "/b.md"]);
    expect([session.getState().openId, session.getState().viewMode]).toEqual(["imp-/b.md", "split"]);
    await session.importPaths(["/c.png", "/d.md"]);
    expect([host.calls.includes("notes_import_markdown /d.md"), errors.length]).toEqual([false, 1]);
  });

  test("a new Markdown note opens in split view and is listed", async () => {
    makeSession();
    await session.initialLoad();
    await session.createNote("markdown");
    const s = session.getState();
    expect([s.openId, s.format, s.viewMode, s.notes.map((n) => n.id)]).toEqual(["new1", "markdown", "split", ["new1"]]);
  });

  test.each([
    ["while the start-up list is read", (h: FakeHost, go: Promise<void>) => (h.stallList = go)],
    ["while the start-up note is read", (h: FakeHost, go: Promise<void>) => h.stallGet.set("a", go)],
  ])("a note made and titled %s stays open and keeps its title", async (_when, stall) => {
    host.add("a");
    let release = () => {};
    stall(host, new Promise<void>((resolve) => (release = resolve)));
    makeSession();
    const startUp = session.initialLoad();
    await flush();
    await session.createNote("html");
    expect(session.getState().titleFocusSerial).toBe(1);
    session.editTitle("Plan");
    release();
    await startUp;
    expect([session.getState().openId, session.getState().title]).toEqual(["new1", "Plan"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.notes.get("new1")?.title).toBe("Plan");
    await session.select("a");
    expect(session.getState().titleFocusSerial).toBe(1);
  });
});

describe("external files", () => {
  test("the same path opens once in the list; the own save causes no reload; an outside change is picked up", async () => {
    host.files.set("/f/plan.md", { text: "start", mtime: 100 });
    makeSession();
    await session.openPath("/f/plan.md");
    await session.openPath("/f/plan.md");
    expect(session.getState().externalFiles.map((e) => e.title)).toEqual(["plan"]);
    session.editContent("edited");
    await vi.advanceTimersByTimeAsync(900);
    expect(host.files.get("/f/plan.md")!.text).toBe("edited");
    const readsAfterSave = host.calls.filter((c) => c.startsWith("read_external_file")).length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(host.calls.filter((c) => c.startsWith("read_external_file")).length).toBe(readsAfterSave);
    host.files.set("/f/plan.md", { text: "changed elsewhere", mtime: 999 });
    await vi.advanceTimersByTimeAsync(1000);
    expect([session.getState().display, session.getState().saveState]).toEqual(["changed elsewhere", "saved"]);
  });

  describe("the file on disk wins over edits not written yet, which are kept as a draft", () => {
    let drafts: unknown[];
    let notices: string[];
    let draftFails: boolean;
    const outside = { text: "changed elsewhere", mtime: 999 };
    const keeping = () => ({
      keepDraft: async (unsaved: unknown) => {
        if (draftFails) return null;
        drafts.push(unsaved);
        return `/config/drafts/${drafts.length}.md`;
      },
      onDiskWon: (draft: string) => notices.push(draft),
    });

    beforeEach(() => {
      drafts = [];
      notices = [];
      draftFails = false;
      host.files.set("/f/plan.md", { text: "start", mtime: 100 });
    });

    test.each([
      ["the watch finds the change while the typed text waits", { noteAutoSave: false, externalFileAutoSave: false }, 1000],
      ["the next save finds the change, made right after an own save", { noteAutoSave: true, externalFileAutoSave: true }, 900],
    ])("%s", async (_label, settings, wait) => {
      makeSession(settings, keeping());
      await session.openPath("/f/plan.md");
      if (settings.externalFileAutoSave) {
        session.editContent("first");
        await vi.advanceTimersByTimeAsync(900);
        expect(host.files.get("/f/plan.md")!.text).toBe("first");
      }
      session.editContent("mine more");
      host.files.set("/f/plan.md", outside);
      await vi.advanceTimersByTimeAsync(wait);
      expect([session.getState().display, session.getState().saveState]).toEqual([outside.text, "saved"]);
      expect(host.files.get("/f/plan.md")).toEqual(outside);
      expect(drafts).toEqual([{ title: "plan", content: "mine more", format: "markdown" }]);
      expect([notices, errors]).toEqual([["/config/drafts/1.md"], []]);
      // Shown as stored: no further save, draft or reload follows.
      await vi.advanceTimersByTimeAsync(3000);
      expect([host.files.get("/f/plan.md"), drafts.length, notices.length]).toEqual([outside, 1, 1]);
    });

    // One outside write gives way once, whoever meets it first and however the window's
    // own write and the other program's interleave; the window's own write never does.
    describe("one outside write, one give-way", () => {
      const expectDiskWonOnce = (typed: string) => {
        expect([session.getState().display, session.getState().saveState]).toEqual([outside.text, "saved"]);
        expect(host.files.get("/f/plan.md")).toEqual(outside);
        expect(drafts).toEqual([{ title: "plan", content: typed, format: "markdown" }]);
        expect([notices, errors]).toEqual([["/config/drafts/1.md"], []]);
      };

      test("the automatic save runs while the watch's draft is still being written", async () => {
        let release!: () => void;
        const stalled = new Promise<void>((r) => (release = r));
        makeSession(undefined, {
          ...keeping(),
          keepDraft: async (unsaved: unknown) => {
            await stalled;
            drafts.push(unsaved);
            return `/config/drafts/${drafts.length}.md`;
          },
        });
        await session.openPath("/f/plan.md");
        await vi.advanceTimersByTimeAsync(500);
        session.editContent("mine more");
        host.files.set("/f/plan.md", outside);
        await vi.advanceTimersByTimeAsync(500); // the watch meets the change and writes the draft
        await vi.advanceTimersByTimeAsync(900); // the automatic save comes meanwhile
        release();
        await vi.advanceTimersByTimeAsync(3000);
        expectDiskWonOnce("mine more");
      });

      test("another program writes right after the own write, before its time is read", async () => {
        makeSession(undefined, keeping());
        await session.openPath("/f/plan.md");
        let release!: () => void;
        host.stallFileWrite = new Promise((r) => (release = r));
        session.editContent("first");
        await vi.advanceTimersByTimeAsync(900);
        expect(host.files.get("/f/plan.md")!.text).toBe("first");
        session.editContent("first mine more");
        host.files.set("/f/plan.md", outside);
        host.stallFileWrite = null;
        release();
        await vi.advanceTimersByTimeAsync(4000);
        expectDiskWonOnce("first mine more");
      });

      test("another program writes between reading the opened file's text and its time", async () => {
        host.afterCommand = { command: "read_external_file", run: () => host.files.set("/f/plan.md", outside) };
        makeSession(undefined, keeping());
        await session.openPath("/f/plan.md");
        session.editContent("mine more");
        await vi.advanceTimersByTimeAsync(4000);
        expectDiskWonOnce("mine more");
      });

      test("a file only touched by another program (a new time, the same text) is no change", async () => {
        makeSession({ noteAutoSave: false, externalFileAutoSave: false }, keeping());
        await session.openPath("/f/plan.md");
        session.editContent("mine");
        host.files.set("/f/plan.md", { text: "start", mtime: 500 });
        await vi.advanceTimersByTimeAsync(3000);
        expect(await session.save(false)).toBe(true);
        expect([host.files.get("/f/plan.md")!.text, session.getState().saveState, drafts, notices]).toEqual(["mine", "saved", [], []]);
      });

      test("the watch looks while the own write has landed but not answered yet", async () => {
        makeSession(undefined, keeping());
        await session.openPath("/f/plan.md");
        await vi.advanceTimersByTimeAsync(100);
        let release!: () => void;
        host.stallFileWrite = new Promise((r) => (release = r));
        session.editContent("mine");
        await vi.advanceTimersByTimeAsync(2000); // saved at 1000, the watch looks at 2000
        host.stallFileWrite = null;
        release();
        await vi.advanceTimersByTimeAsync(3000);
        expect([session.getState().display, session.getState().saveState]).toEqual(["mine", "saved"]);
        expect([host.files.get("/f/plan.md")!.text, drafts, notices, errors]).toEqual(["mine", [], [], []]);
      });
    });

    test("an outside change without edits replaces the text and keeps no draft", async () => {
      makeSession(undefined, keeping());
      await session.openPath("/f/plan.md");
      host.files.set("/f/plan.md", outside);
      await vi.advanceTimersByTimeAsync(1000);
      expect([session.getState().display, drafts, notices]).toEqual([outside.text, [], []]);
    });

    test("when no draft can be kept the edits stay in the editor, the file is not written over, and the save says so", async () => {
      draftFails = true;
      makeSession(undefined, keeping());
      await session.openPath("/f/plan.md");
      session.editContent("mine more");
      host.files.set("/f/plan.md", outside);
      await vi.advanceTimersByTimeAsync(900);
      expect([session.getState().display, session.getState().saveState]).toEqual(["mine more", "error"]);
      expect([host.files.get("/f/plan.md"), notices, errors.length]).toEqual([outside, [], 1]);
      draftFails = false;
      await vi.advanceTimersByTimeAsync(5000);
      expect([session.getState().display, drafts, notices]).toEqual([
        outside.text,
        [{ title: "plan", content: "mine more", format: "markdown" }],
        ["/config/drafts/1.md"],
      ]);
      expect(host.files.get("/f/plan.md")).toEqual(outside);
    });
  });

  test("a file that cannot be read is not listed", async () => {
    makeSession();
    await session.openPath("/missing.md");
    expect([session.getState().externalFiles.length, errors.length]).toEqual([0, 1]);
  });

  const written = "save_external_file /f/a.md";
  test.each([
    ["answered no: closed without writing", false, false, false, [null, 0], []],
    ["answered yes: written and closed", true, false, false, [null, 0], [written]],
    ["answered yes but the write fails: stays open and listed", true, true, false, ["/f/a.md", 1], [written]],
    ["whose save failed, answered yes: written and closed", true, false, true, [null, 0], [written, written]],
    ["whose save failed, answered no: closed without writing", false, false, true, [null, 0], [written]],
  ])("removing the open dirty file, %s", async (_label, answer, fail, failedBefore, [openId, listed], writes) => {
    host.files.set("/f/a.md", { text: "t", mtime: 1 });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.openPath("/f/a.md");
    session.editContent("t2");
    if (failedBefore) {
      host.failUpdate = true;
      await session.save(false);
    }
    let asked = false;
    confirmAnswer = answer;
    host.failUpdate = fail;
    const confirm = (title: string) => {
      asked = true;
      return title;
    };
    await session.removeExternal("/f/a.md", { question: confirm });
    expect(asked).toBe(true);
    expect([session.getState().openId, session.getState().externalFiles.length]).toEqual([openId, listed]);
    expect(host.updates()).toEqual(writes);
  });
});

describe("update installer hand-off", () => {
  test("ready only once a running save has stored the text, and after a failed one is saved again", async () => {
    host.add("a");
    makeSession();
    await session.initialLoad();
    let release!: () => void;
    host.stallUpdate = new Promise((r) => (release = r));
    session.editContent("<p>typed</p>");
    await vi.advanceTimersByTimeAsync(900);
    expect(session.getState().saveState).toBe("saving");
    let answer: string | null = null;
    void session.prepareInstall().then((r) => (answer = r.status));
    await flush();
    expect(answer).toBeNull();
    host.stallUpdate = null;
    release();
    await flush();
    expect([answer, host.notes.get("a")!.content]).toEqual(["ready", "<p>typed</p>"]);

    host.failUpdate = true;
    session.editContent("<p>more</p>");
    await vi.advanceTimersByTimeAsync(900);
    expect(session.getState().saveState).toBe("error");
    expect((await session.prepareInstall()).status).toBe("failed");
    host.failUpdate = false;
    expect((await session.prepareInstall()).status).toBe("ready");
    expect(host.notes.get("a")!.content).toBe("<p>more</p>");
  });

  test("keys the editor still takes in while the hand-off saves are saved too, and the answer is ready", async () => {
    // The desktop web view hands queued keys to the page after a click on the close
    // button: each save of the hand-off finds a little more text in the editor.
    host.add("a", { content: "<p>a</p>" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    const text = "a typed fast";
    const typed = `<p>${text}</p>`;
    // One more key each time the editor is read, up to the whole text.
    let keys = 2;
    session.setEditorReader(() => `<p>${text.slice(0, Math.min(++keys, text.length))}</p>`);
    session.editContent("<p>a </p>");
    expect(await session.prepareInstall()).toEqual({ status: "ready" });
    expect(host.notes.get("a")!.content).toBe(typed);
    expect(session.getState().saveState).toBe("saved");
  });

  test.each([
    ["saved: ready without saving", false, false, "ready", 0],
    ["dirty: saved, then ready", true, false, "ready", 1],
    ["dirty and the save fails: failed", true, true, "failed", 1],
  ])("%s", async (_label, edit, fail, status, saves) => {
    host.add("a");
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    if (edit) session.editContent("<p>x</p>");
    host.failUpdate = fail;
    expect((await session.prepareInstall()).status).toBe(status);
    expect(host.updates().length).toBe(saves);
  });
});

describe("an annotated picture's new file", () => {
  test("the open note points at it and becomes unsaved", async () => {
    host.add("a", { content: '<p><img src="images/a/x.png" data-zindle-image="images/a/x.png"></p>', updatedAt: "2027-09" });
    makeSession({ noteAutoSave: false, externalFileAutoSave: false });
    await session.initialLoad();
    await session.replaceImagePath("a", "images/a/x.png", "images/a/y.png");
    expect(session.getState().display).toContain('data-zindle-image="images/a/y.png"');
    expect(session.getState().saveState).toBe("dirty");
    expect(host.updates()).toEqual([]);
  });

  test.each([
    ["html", '<p>before</p><img src="images/a/x.png" data-zindle-image="images/a/x.png">', '<p>before</p><img src="images/a/y.png" data-zindle-image="images/a/y.png">'],
    ["markdown", "before\n\n![](images/a/x.png)\n", "before\n\n![](images/a/y.png)\n"],
  ] as const)("a %s note that another window closed meanwhile is rewritten where it is stored", async (format, before, after) => {
    host.add("a", { content: before, format, updatedAt: "2027-09" });
    host.add("b", { content: "<p>b</p>", updatedAt: "2027-01" });
    makeSession();
    await session.initialLoad();
    expect(session.getState().openId).toBe("a");
    await session.openNote("b");
    await session.replaceImagePath("a", "images/a/x.png", "images/a/y.png");
    expect(host.notes.get("a")?.content).toBe(after);
    expect(host.notes.get("a")?.format).toBe(format);
    expect(session.getState()).toMatchObject({ openId: "b", display: "<p>b</p>" });
  });
});
