// An ESLint rule that refuses import circles among the interface's own modules.
//
// The graph is read once per lint run from the top-level `import` and `export … from`
// declarations of every .ts and .tsx file under src/ (type-only ones too: a circle
// through types is still a circle); dynamic `import()` is a load on demand and is not
// followed. Relative specifiers are resolved as the bundler does (the path itself, .ts,
// .tsx, index.ts, index.tsx). Each static import that leads back to the importing file
// is reported with one circle it closes.

import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const EXTENSIONS = [".ts", ".tsx"];

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (EXTENSIONS.includes(path.extname(entry.name)) && !entry.name.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

/** The file a relative specifier names, or null for packages and names that resolve to nothing. */
export function resolveSpecifier(fromFile, specifier) {
  if (!specifier.startsWith(".")) return null;
  const base = path.resolve(path.dirname(fromFile), specifier);
  const candidates = [base, ...EXTENSIONS.map((e) => base + e), ...EXTENSIONS.map((e) => path.join(base, "index" + e))];
  for (const candidate of candidates) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  return null;
}

function staticImports(file) {
  const text = fs.readFileSync(file, "utf8");
  const kind = file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, kind);
  const targets = [];
  for (const statement of source.statements) {
    const specifier =
      (ts.isImportDeclaration(statement) || ts.isExportDeclaration(statement)) && statement.moduleSpecifier
        ? statement.moduleSpecifier
        : null;
    if (!specifier || !ts.isStringLiteral(specifier)) continue;
    const target = resolveSpecifier(file, specifier.text);
    if (target) targets.push(target);
  }
  return targets;
}

/** Every module's static imports and the strongly connected part it belongs to (Tarjan). */
export function importGraph(root) {
  const edges = new Map();
  for (const file of sourceFiles(root)) edges.set(file, staticImports(file));
  const component = new Map();
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  let counter = 0;
  const visit = (start) => {
    // Iterative, so a long chain of imports cannot exhaust the call stack.
    const work = [{ node: start, next: 0 }];
    index.set(start, counter);
    low.set(start, counter);
    counter += 1;
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const targets = edges.get(frame.node) ?? [];
      if (frame.next < targets.length) {
        const target = targets[frame.next++];
        if (!edges.has(target)) continue;
        if (!index.has(target)) {
          index.set(target, counter);
          low.set(target, counter);
          counter += 1;
          stack.push(target);
          onStack.add(target);
          work.push({ node: target, next: 0 });
        } else if (onStack.has(target)) {
          low.set(frame.node, Math.min(low.get(frame.node), index.get(target)));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].node;
        low.set(parent, Math.min(low.get(parent), low.get(frame.node)));
      }
      if (low.get(frame.node) === index.get(frame.node)) {
        const members = new Set();
        let member;
        do {
          member = stack.pop();
          onStack.delete(member);
          members.add(member);
        } while (member !== frame.node);
        for (const m of members) component.set(m, members);
      }
    }
  };
  for (const file of edges.keys()) if (!index.has(file)) visit(file);
  return { edges, component };
}

/** The shortest way back from `from` to `to` inside their circle, as a list of files. */
function pathBack(graph, from, to) {
  const members = graph.component.get(from);
  const previous = new Map([[from, null]]);
  const queue = [from];
  while (queue.length > 0) {
    const node = queue.shift();
    if (node === to) break;
    for (const next of graph.edges.get(node) ?? []) {
      if (!members.has(next) || previous.has(next)) continue;
      previous.set(next, node);
      queue.push(next);
    }
  }
  const chain = [];
  for (let node = to; node !== null && node !== undefined; node = previous.get(node)) chain.unshift(node);
  return chain;
}

const graphs = new Map();

function graphFor(root) {
  if (!graphs.has(root)) graphs.set(root, importGraph(root));
  return graphs.get(root);
}

export const noImportCycle = {
  meta: {
    type: "problem",
    docs: { description: "refuse import circles among the modules under the given root" },
    schema: [{ type: "object", properties: { root: { type: "string" } }, required: ["root"], additionalProperties: false }],
    messages: { cycle: "Import circle: {{circle}}. Move the shared part (often types) into a module both can import." },
  },
  create(context) {
    const root = path.resolve(context.options[0].root);
    const file = path.resolve(context.filename);
    if (!file.startsWith(root + path.sep)) return {};
    const check = (node) => {
      if (!node.source || typeof node.source.value !== "string") return;
      const target = resolveSpecifier(file, node.source.value);
      if (!target) return;
      const graph = graphFor(root);
      const members = graph.component.get(file);
      if (!members || members.size < 2 || !members.has(target)) return;
      const circle = [file, ...pathBack(graph, target, file)].map((f) => path.relative(root, f)).join(" -> ");
      context.report({ node: node.source, messageId: "cycle", data: { circle } });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};

export default { rules: { "no-import-cycle": noImportCycle } };
