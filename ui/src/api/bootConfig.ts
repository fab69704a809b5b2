// The settings read while the page boots, handed to the first window that needs
// them so that start-up asks the host for them once.

import type { AppConfig } from "../lib/appConfig";
import { configGet } from "./commands";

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
