// Work that one window of the application at a time may run under a name, through
// the web engine's lock manager, which every page of the application's origin shares
// (all windows are pages of that origin). Where the engine has none the work runs at once.

export function acrossWindows<T>(name: string, work: () => Promise<T>): Promise<T> {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  if (!locks) return work();
  return locks.request(`zindle-vellix:${name}`, work) as Promise<T>;
}
