import { updateCheck, updateStatus } from "./commands";

const BUSY = new Set(["checking", "downloading", "downloaded", "installing", "installScheduled"]);

let checked = false;

/**
 * The silent update check when the main window starts: asks for the update status
 * and, unless an update task is under way or done, checks without the manual flag.
 * Runs at most once per window; errors are ignored. The returned function cancels
 * the follow-up check.
 */
export function startupUpdateCheck(enabled: boolean): () => void {
  let cancelled = false;
  if (enabled) {
    updateStatus()
      .then((state) => {
        if (cancelled || checked || BUSY.has(state?.status)) return;
        checked = true;
        return updateCheck(false);
      })
      .catch(() => {});
  }
  return () => {
    cancelled = true;
  };
}
