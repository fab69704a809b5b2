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
  return {
    keep(answer: Promise<T>): Promise<T> {
      answer.catch(() => undefined);
      kept = answer;
      return answer;
    },
    take(): Promise<T> {
      const answer = kept;
      kept = null;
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

/** The note list read at boot, once; afterwards (or without a boot read) a fresh read. */
export function takeBootNotes(): Promise<NoteMetadata[]> {
  return notes.take();
}

/** The categories read at boot, once; afterwards (or without a boot read) listCategories. */
export function takeBootCategories(): Promise<string[]> {
  return categories.take();
}
