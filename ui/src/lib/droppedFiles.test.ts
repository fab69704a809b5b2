import { expect, test } from "vitest";
import { sortDroppedPaths } from "./droppedFiles";

test.each([
  ["note files in any case", ["/a/x.md", "/a/y.MARKDOWN", "/a/z.Txt"], ["/a/x.md", "/a/y.MARKDOWN", "/a/z.Txt"], []],
  ["every picture kind", ["/p.png", "/p.JPG", "/p.jpeg", "/p.gif", "/p.webp", "/p.bmp", "/p.svg"], [], ["/p.png", "/p.JPG", "/p.jpeg", "/p.gif", "/p.webp", "/p.bmp", "/p.svg"]],
  ["other files and look-alikes are ignored", ["/a/x.pdf", "/a/md", "/a/x.md.bak", "/a/png"], [], []],
  ["a mixed drop keeps each kind's order", ["/b.md", "/p.png", "/a.txt"], ["/b.md", "/a.txt"], ["/p.png"]],
])("%s", (_label, paths, notes, pictures) => {
  expect(sortDroppedPaths(paths)).toEqual({ notes, pictures });
});
