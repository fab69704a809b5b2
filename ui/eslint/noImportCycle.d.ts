// Types of the import-circle rule, for the interface's own test of it.

export function resolveSpecifier(fromFile: string, specifier: string): string | null;
export function importGraph(root: string): {
  edges: Map<string, string[]>;
  component: Map<string, Set<string>>;
};
export const noImportCycle: unknown;
declare const plugin: { rules: Record<string, unknown> };
export default plugin;
