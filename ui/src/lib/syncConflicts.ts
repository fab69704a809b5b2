// The conflicts of a finished sync run as one toast: each file by the label the
// progress shows, a note's other version by the note it became. Pure apart from
// the translated texts.

import { translate } from "../i18n/translate";

/** One conflict or skipped file of a run's report (`sync://finished`, `sync_now`). */
export interface SyncConflict {
  path: string;
  copyPath: string;
  reason: string;
}

/** The part of a run's report the toast reads. */
export interface SyncReportConflicts {
  conflicts?: readonly SyncConflict[] | null;
}

/** A path as the run shows it: the file name; a note without its id and ".md". */
export function syncPathLabel(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  if (!path.startsWith("notes/") || !name.endsWith(".md")) return name;
  const rest = name.slice(0, -3);
  const underscore = rest.indexOf("_");
  return underscore < 0 ? rest : rest.slice(underscore + 1);
}

const conflictKey = (c: SyncConflict) => `${c.path}\n${c.copyPath}\n${c.reason}`;

function conflictName(c: SyncConflict): string {
  const name = translate("account.sync.conflictName", "「{{name}}」", { name: syncPathLabel(c.path) });
  if (!c.copyPath.startsWith("notes/")) return name;
  return translate("account.sync.conflictCopy", "{{name}}（另一版本在「{{copy}}」）", {
    name,
    copy: syncPathLabel(c.copyPath),
  });
}

/**
 * The toast of a report's conflicts that `shown` does not hold yet, or null; the
 * new ones are added to `shown`, so a path that every run skips is named once.
 */
export function syncConflictToast(report: SyncReportConflicts | null | undefined, shown: Set<string>): string | null {
  const fresh = (report?.conflicts ?? []).filter((c) => !shown.has(conflictKey(c)));
  if (fresh.length === 0) return null;
  for (const c of fresh) shown.add(conflictKey(c));
  const names = [...new Set(fresh.map(conflictName))].join(translate("account.sync.conflictSeparator", "、"));
  return translate("account.sync.conflicts", "同步有 {{count}} 处冲突：{{names}}", { count: fresh.length, names });
}
