// Drafts of text that a save before quitting could not store: each window keeps the
// text it holds as a file in the configuration folder (`keep_note_draft`), once per
// text, so that asking again keeps no second file. A notepad or note tile that kept
// one adds its path to the failure it answers the host's save hand-off with; the host
// passes every window's failure on to the main window, whose quit dialog names each draft.

import { keepNoteDraft } from "../api/commands";
import type { UnsavedText } from "./types";

export type { UnsavedText } from "./types";

/** Put between a failure's text and the path of the draft kept for it. */
const DRAFT_MARK = "\nDraft kept at: ";

/** The last draft kept by this window. */
let lastDraft: (UnsavedText & { path: string }) | null = null;

/** Keeps `unsaved` as a draft, unless the last one kept holds the same text; its path, or null when that failed. */
export async function keepDraftOnce(unsaved: UnsavedText): Promise<string | null> {
  const last = lastDraft;
  if (last && last.title === unsaved.title && last.content === unsaved.content && last.format === unsaved.format) {
    return last.path;
  }
  try {
    const path = await keepNoteDraft(unsaved.title, unsaved.content, unsaved.format);
    lastDraft = { ...unsaved, path };
    return path;
  } catch {
    return null;
  }
}

/** A save failure's text with the draft kept for it, for the save hand-off's answer. */
export function withDraft(message: string, draft: string | null): string {
  return draft ? `${message}${DRAFT_MARK}${draft}` : message;
}

/** The draft path a failure passed on by the host names (see withDraft), or null. */
export function draftIn(failure: unknown): string | null {
  if (typeof failure !== "string") return null;
  const at = failure.lastIndexOf(DRAFT_MARK);
  if (at < 0) return null;
  const path = failure.slice(at + DRAFT_MARK.length);
  return path === "" ? null : path;
}

/** The drafts a quit dialog names: this window's own and those the host's failures name (one per window), each once, one a line. */
export function draftsToName(own: string | null, failures: unknown): string | null {
  const passedOn = Array.isArray(failures) ? failures.map(draftIn) : [];
  const named = [own, ...passedOn].filter((path): path is string => path !== null);
  return named.length > 0 ? [...new Set(named)].join("\n") : null;
}
