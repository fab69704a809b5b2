// The Markdown preview as the hosts mount it: the renderer is a separate chunk,
// fetched the first time a preview is shown; until it arrives nothing is shown.

import { lazy, Suspense } from "react";
import type { MarkdownPreviewProps } from "./MarkdownPreview";

const Renderer = lazy(() => import("./MarkdownPreview"));

export type { MarkdownPreviewProps };

export function LazyMarkdownPreview(props: MarkdownPreviewProps) {
  return (
    <Suspense fallback={null}>
      <Renderer {...props} />
    </Suspense>
  );
}
