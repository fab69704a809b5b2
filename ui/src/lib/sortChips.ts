// The sort chips of the settings panel: the three list orders the user picks from, and
// what a click on one does (another chip selects its order, the active one flips the
// direction).

import type { NoteSortMode } from "./noteSort";

export const SORT_CHIPS: readonly { mode: Exclude<NoteSortMode, "manual">; key: string; label: string }[] = [
  { mode: "created", key: "settings.sort.created", label: "创建时间" },
  { mode: "modified", key: "settings.sort.modified", label: "修改时间" },
  { mode: "name", key: "settings.sort.name", label: "名称" },
];

/** The order after a click on `chip`: the active chip flips the direction, another selects its order. */
export function nextSortChoice(
  mode: NoteSortMode,
  reversed: boolean,
  chip: NoteSortMode,
): { mode: NoteSortMode; reversed: boolean } {
  return chip === mode ? { mode, reversed: !reversed } : { mode: chip, reversed };
}
