// The Markdown preview as the hosts mount it: the renderer is a separate chunk,
// fetched the first time a preview is shown; until it arrives nothing is shown.
// It renders again only when its props change (not whenever the window renders:
// a note saved elsewhere re-renders the main window, and parsing costs).

import { lazy, memo, Suspense } from "react";
import type { MarkdownPreviewProps } from "./MarkdownPreview";

const Renderer = lazy(() => import("./MarkdownPreview"));

export type { MarkdownPreviewProps };

export const LazyMarkdownPreview = memo(function LazyMarkdownPreview(props: MarkdownPreviewProps) {
  return (
    <Suspense fallback={null}>
      <Renderer {...props} />
    </Suspense>
  );
});
