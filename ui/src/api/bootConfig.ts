// The reads a page makes while it boots, before its first render, each handed out
// once so that start-up asks the host for it once: the settings (every window), and
// for the main window the note list and categories, sent right after the settings
// and the preferences so that they usually reach the host (which answers one request
// after another) behind those small reads. The first later read of each takes the
// boot's answer; every read after that asks the host again.

import type { AppConfig } from "../lib/appConfig";
import type { NoteMetadata } from "../lib/noteTypes";
import { categoriesFromAnswer, listCategories } from "./categories";
import { categoriesListRaw, configGet, notesList } from "./commands";

/** An answer read at boot, handed out once; afterwards (or without one) a fresh read. */
function bootRead<T>(fresh: () => Promise<T>) {
  let kept: Promise<T> | null = null;
  /** The kept answer's value once it came (and until it is taken). */
  let value: { of: Promise<T>; value: T } | null = null;
  return {
    keep(answer: Promise<T>): Promise<T> {
      answer.catch(() => undefined);
      kept = answer;
      value = null;
      void answer.then(
        (v) => {
          if (kept === answer) value = { of: answer, value: v };
        },
        () => undefined,
      );
      return answer;
    },
    /** The kept answer's value if it has come and was not taken yet. */
    peek(): T | undefined {
      return value && value.of === kept ? value.value : undefined;
    },
    /** Settles once the kept answer (if any) has, and its value is in peek. */
    async settled(): Promise<void> {
      await kept?.then(
        () => undefined,
        () => undefined,
      );
    },
    take(): Promise<T> {
      const answer = kept;
      kept = null;
      value = null;
      return answer ?? fresh();
    },
  };
}

const config = bootRead<AppConfig>(() => configGet());
const notes = bootRead<NoteMetadata[]>(() => notesList());
const categories = bootRead<string[]>(() => listCategories());

/** Asks the host for the settings and keeps the answer for takeBootConfig. */
export function readBootConfig(): Promise<AppConfig> {
  return config.keep(configGet());
}

/** The settings read at boot, once; afterwards (or without a boot read) a fresh read. */
export function takeBootConfig(): Promise<AppConfig> {
  return config.take();
}

/**
 * Asks the host for the note list and the categories and keeps the answers for
 * takeBootNotes and takeBootCategories. The categories are put together with the
 * local lists once `prefs` (the preferences mirror brought up to date) has settled.
 */
export function readBootListing(prefs: Promise<unknown>): void {
  notes.keep(notesList());
  const answer = categoriesListRaw();
  answer.catch(() => undefined);
  categories.keep(
    categoriesFromAnswer(
      prefs.then(
        () => answer,
        () => answer,
      ),
    ),
  );
}

/**
 * Settles once the note list and the categories read at boot (if any) have come or
 * failed, so that the main window's first render can already hold them.
 */
export async function bootListingSettled(): Promise<void> {
  await Promise.all([notes.settled(), categories.settled()]);
}

/**
 * The note list and the categories read at boot, when both have come and neither
 * was taken yet: the main window's first render shows them (its first re-list takes
 * the same answers). Without both, the window starts empty and the re-list shows
 * them, or the failure, as later ones do.
 */
export function bootListing(): { notes: NoteMetadata[]; categories: string[] } | null {
  const listed = notes.peek();
  const names = categories.peek();
  return listed && names ? { notes: listed, categories: names } : null;
}

/** The note list read at boot, once; afterwards (or without a boot read) a fresh read. */
export function takeBootNotes(): Promise<NoteMetadata[]> {
  return notes.take();
}

/** The categories read at boot, once; afterwards (or without a boot read) listCategories. */
export function takeBootCategories(): Promise<string[]> {
  return categories.take();
}
