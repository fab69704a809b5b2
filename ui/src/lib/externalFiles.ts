// The list of text files opened from outside the store.

export interface ExternalFileEntry {
  /** The file path, which is also the open id while the file is shown. */
  id: string;
  title: string;
  path: string;
}

/** The last path segment (after "\" or "/") without a final ".md" or ".txt" in any case. */
export function externalFileTitle(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  return name.replace(/\.(md|txt)$/i, "");
}

/** The list with an entry for `path` added at the end unless one exists. */
export function addExternalFile(list: readonly ExternalFileEntry[], path: string): ExternalFileEntry[] {
  if (list.some((e) => e.path === path)) return [...list];
  return [...list, { id: path, title: externalFileTitle(path), path }];
}

export function isImportablePath(path: string): boolean {
  return /\.(md|markdown|txt)$/i.test(path);
}
