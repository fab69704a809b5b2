import { beforeEach, describe, expect, test, vi } from "vitest";
import type { NoteMetadata } from "../../lib/noteTypes";

const GUIDE = "云端同步说明";
const commands = vi.hoisted(() => ({
  notesList: vi.fn(),
  notesTrashList: vi.fn(),
  notesCreate: vi.fn(),
}));
vi.mock("../../api/commands", () => commands);

const note = (title: string) => ({ id: title, title }) as NoteMetadata;

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
  commands.notesList.mockReset().mockResolvedValue([note("别的")]);
  commands.notesTrashList.mockReset().mockResolvedValue([]);
  commands.notesCreate.mockReset().mockResolvedValue({});
});

describe("ensureGuideNote", () => {
  test.each([
    ["the window's list holds the guide", [note("别的"), note(GUIDE)], [], false, false],
    ["the window's list lacks it", [note("别的")], [], false, true],
    ["the trash holds it", [note("别的")], [{ note: note(GUIDE) }], false, false],
    ["the window has no list: it is read", undefined, [], true, true],
  ])("%s", async (_name, listed, trash, reads, creates) => {
    commands.notesTrashList.mockResolvedValue(trash);
    const { ensureGuideNote } = await import("./firstRunGuide");
    await ensureGuideNote(listed);
    expect(commands.notesList).toHaveBeenCalledTimes(reads ? 1 : 0);
    expect(commands.notesCreate.mock.calls.map(([request]) => request.title)).toEqual(creates ? [GUIDE] : []);
    // Made or found, it is not looked for again.
    await ensureGuideNote(listed);
    expect(commands.notesCreate).toHaveBeenCalledTimes(creates ? 1 : 0);
  });
});
