import { useEffect, useState } from "react";

export const NARROW_LAYOUT_QUERY = "(max-width: 767px)";

function matches(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(NARROW_LAYOUT_QUERY).matches;
}

/** True while the window is narrow enough for the single-pane layout. */
export function useNarrowLayout(): boolean {
  const [narrow, setNarrow] = useState(matches);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(NARROW_LAYOUT_QUERY);
    const onChange = () => setNarrow(query.matches);
    onChange();
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  return narrow;
}
