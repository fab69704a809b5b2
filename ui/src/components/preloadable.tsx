// A part of the interface kept in its own chunk of script, fetched and evaluated
// only when a window needs it, so that windows which never show it start with less
// script. `load()` fetches it ahead (a window's boot starts that before its first
// render); a part already loaded renders at once, one not yet loaded renders the
// fallback until it has come.

import { createElement, lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";

export interface Preloadable<P extends object> {
  /** Renders the part (the fallback while its chunk is on its way). */
  Component: (props: P) => ReactNode;
  /** Fetches and evaluates the part's chunk once; later calls share that load. */
  load(): Promise<ComponentType<P>>;
}

export function preloadable<P extends object>(
  importPart: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
): Preloadable<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const load = () => {
    loading ??= importPart().then(
      (part) => (loaded = part),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  const Lazy = lazy(async () => ({ default: await load() }));
  function Component(props: P): ReactNode {
    // Chosen once per mount: a part that arrives later must not remount what shows it.
    const [ready] = useState(() => loaded);
    if (ready) return createElement(ready, props);
    return createElement(Suspense, { fallback }, createElement(Lazy as ComponentType<P>, props));
  }
  return { Component, load };
}
