// The reads a page makes while it boots, before its first render, handed to the
// window that needs them so that start-up asks the host for each once: the
// settings (every window), and for the main window the note list and categories,
// asked for after the settings and the preferences so that the host (which answers
// one request after another) answers those small reads first.

import type { AppConfig } from "../lib/appConfig";
import type { NoteMetadata } from "../lib/noteTypes";
import { categoriesFromAnswer } from "./categories";
import { categoriesListRaw, configGet, notesList } from "./commands";

let first: Promise<AppConfig> | null = null;

/** Asks the host for the settings and keeps the answer for takeBootConfig. */
export function readBootConfig(): Promise<AppConfig> {
  first = configGet();
  first.catch(() => undefined);
  return first;
}

/** The settings read at boot, once; afterwards (or without a boot read) a fresh read. */
export function takeBootConfig(): Promise<AppConfig> {
  const kept = first;
  first = null;
  return kept ?? configGet();
}

export interface BootListing {
  notes: Promise<NoteMetadata[]>;
  categories: Promise<string[]>;
}

let listing: BootListing | null = null;

/**
 * Asks the host for the note list and the categories and keeps the answers for
 * takeBootListing. The categories are put together with the local lists once
 * `prefs` (the preferences mirror brought up to date) has settled.
 */
export function readBootListing(prefs: Promise<unknown>): void {
  const notes = notesList();
  const answer = categoriesListRaw();
  answer.catch(() => undefined);
  const settled = prefs.then(
    () => answer,
    () => answer,
  );
  const categories = categoriesFromAnswer(settled);
  notes.catch(() => undefined);
  categories.catch(() => undefined);
  listing = { notes, categories };
}

/** The list read at boot, once; null without one (or once taken). */
export function takeBootListing(): BootListing | null {
  const kept = listing;
  listing = null;
  return kept;
}
