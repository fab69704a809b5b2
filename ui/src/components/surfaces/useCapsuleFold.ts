// Folding the own window into a capsule and unfolding it, with the busy flag while
// the host does it and the edge it docked the capsule at. Failures show as toasts.

import { useCallback, useState } from "react";
import { ownWindowLabel, setWindowCapsule } from "../../api/surfaces";
import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";

export function useCapsuleFold() {
  const [folded, setFolded] = useState(false);
  const [edge, setEdge] = useState<"left" | "right">("right");
  const [busy, setBusy] = useState(false);

  const run = useCallback(async (collapse: boolean) => {
    setBusy(true);
    try {
      const left = await setWindowCapsule(await ownWindowLabel(), collapse);
      if (collapse) setEdge(left ? "left" : "right");
      setFolded(collapse);
      return true;
    } catch (error) {
      showToast(formatError(error));
      return false;
    } finally {
      setBusy(false);
    }
  }, []);

  const fold = useCallback(() => run(true), [run]);
  const unfold = useCallback(() => run(false), [run]);
  return { folded, edge, busy, fold, unfold };
}
