import { beforeEach, describe, expect, test, vi } from "vitest";

// The main window's first render holds the lists the boot read only when both came.
const answers = vi.hoisted(() => ({
  notes: null as Promise<unknown> | null,
  categories: null as Promise<string[]> | null,
  asked: [] as string[],
}));

vi.mock("./commands", () => ({
  configGet: vi.fn(async () => ({})),
  notesList: vi.fn(() => {
    answers.asked.push("notes_list");
    return answers.notes ?? Promise.resolve(["fresh"]);
  }),
  categoriesListRaw: vi.fn(() => {
    answers.asked.push("categories_list");
    return answers.categories ?? Promise.resolve(["fresh"]);
  }),
}));

function later<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (error: unknown) => void = () => {};
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const listed = [{ id: "a", title: "A" }];

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  answers.asked.length = 0;
});

describe("the lists read at boot", () => {
  test("are there for the first render once both came, until the first re-list takes them", async () => {
    const boot = await import("./bootConfig");
    const notes = later<unknown>();
    const categories = later<string[]>();
    answers.notes = notes.promise;
    answers.categories = categories.promise;
    boot.readBootListing(Promise.resolve());
    let settled = false;
    void boot.bootListingSettled().then(() => (settled = true));
    notes.resolve(listed);
    await Promise.resolve();
    await Promise.resolve();
    expect(boot.bootListing()).toBeNull();
    expect(settled).toBe(false);
    categories.resolve(["工作"]);
    await boot.bootListingSettled();
    expect(boot.bootListing()).toEqual({ notes: listed, categories: ["工作"] });
    // The first re-list takes the same answers without asking the host again.
    await expect(boot.takeBootNotes()).resolves.toBe(listed);
    await expect(boot.takeBootCategories()).resolves.toEqual(["工作"]);
    expect(answers.asked).toEqual(["notes_list", "categories_list"]);
    expect(boot.bootListing()).toBeNull();
  });

  test.each([
    ["the note list", { code: "io", message: "gone" }, null],
    ["the categories", null, { code: "io", message: "gone" }],
  ])("without %s the window starts empty and the first re-list has the failure", async (_what, notesError, categoriesError) => {
    const boot = await import("./bootConfig");
    answers.notes = notesError ? Promise.reject(notesError) : Promise.resolve(listed);
    answers.categories = categoriesError ? Promise.reject(categoriesError) : Promise.resolve(["工作"]);
    boot.readBootListing(Promise.resolve());
    await boot.bootListingSettled();
    expect(boot.bootListing()).toBeNull();
    const relist = Promise.all([boot.takeBootNotes(), boot.takeBootCategories()]);
    await expect(relist).rejects.toEqual(notesError ?? categoriesError);
  });
});
