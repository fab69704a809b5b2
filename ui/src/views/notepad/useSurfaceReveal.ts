// How a notepad or note tile comes on screen: the page reports its paint stages to the
// tile log, shows and focuses its window after the second frame (or 150 ms at the
// latest), and plays its entrance only in its first 400 ms.

import { useCallback, useEffect, useState } from "react";
import { ownWindowLabel, tilePaintReport } from "../../api/surfaces";
import { currentWindow } from "../../bridge/window";
import { paintStage } from "../../lib/notepad";

const SHOW_FALLBACK_MS = 150;

export function useSurfaceReveal(focusEditor: () => void) {
  const [shownOnce, setShownOnce] = useState(false);

  const report = useCallback((stage: string) => {
    void ownWindowLabel()
      .then((l) => (l.startsWith("tile-") ? tilePaintReport(l, paintStage(stage, performance.now())) : undefined))
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    report("mount");
    let done = false;
    const show = () => {
      if (done) return;
      done = true;
      void (async () => {
        await currentWindow.show().catch(() => undefined);
        await currentWindow.setFocus().catch(() => undefined);
        report("shown");
        focusEditor();
      })();
    };
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        report("first-frame");
        show();
      });
    });
    const timer = window.setTimeout(show, SHOW_FALLBACK_MS);
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
      window.clearTimeout(timer);
    };
  }, [report, focusEditor]);
  useEffect(() => {
    const timer = window.setTimeout(() => setShownOnce(true), 400);
    return () => window.clearTimeout(timer);
  }, []);

  return { shownOnce, setShownOnce };
}
