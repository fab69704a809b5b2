// The lint rule that refuses import circles, on small trees written to a throw-away folder.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, expect, test } from "vitest";
import { importGraph } from "../../eslint/noImportCycle.js";

const roots: string[] = [];

afterEach(() => {
  for (const root of roots.splice(0)) rmSync(root, { recursive: true, force: true });
});

function tree(files: Record<string, string>): string {
  const root = mkdtempSync(join(tmpdir(), "zv-import-cycles-"));
  roots.push(root);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), text);
  }
  return root;
}

/** The circles of the tree, each as its sorted member names. */
function circles(root: string): string[][] {
  const seen = new Set<Set<string>>();
  for (const members of importGraph(root).component.values()) if (members.size > 1) seen.add(members);
  return [...seen].map((members) => [...members].map((f) => f.slice(root.length + 1)).sort());
}

const cases: { what: string; files: Record<string, string>; want: string[][] }[] = [
  {
    what: "a type-only import back through an index file",
    files: {
      "bridge/index.ts": 'export * from "./core";\nexport { clipboard } from "./plugins";\n',
      "bridge/core.ts": "export const invoke = 1;\n",
      "bridge/plugins.ts": 'import type { invoke } from "./index";\nexport const clipboard = 2;\n',
    },
    want: [["bridge/index.ts", "bridge/plugins.ts"]],
  },
  {
    what: "a three-file ring across folders and file kinds",
    files: {
      "a.ts": 'import { b } from "./views/b";\nexport const a = b;\n',
      "views/b.tsx": 'import { c } from "../c";\nexport const b = c;\n',
      "c.ts": 'import { a } from "./a";\nexport const c = a;\n',
    },
    want: [["a.ts", "c.ts", "views/b.tsx"]],
  },
  {
    what: "a load on demand, packages and a chain without a way back",
    files: {
      "a.ts": 'import React from "react";\nimport { b } from "./b";\nexport const a = () => import("./c");\nvoid React;\nvoid b;\n',
      "b.ts": 'import { c } from "./c";\nexport const b = c;\n',
      "c.ts": 'export const c = () => import("./a");\n',
    },
    want: [],
  },
];

test.each(cases)("$what", ({ files, want }) => {
  expect(circles(tree(files))).toEqual(want);
});
