// The files dropped on the main window from outside, by what becomes of them: note
// files are imported as notes, pictures go into the open note, the rest is ignored.

const NOTE_FILE = /\.(md|markdown|txt)$/i;
const PICTURE_FILE = /\.(png|jpe?g|gif|webp|bmp|svg)$/i;

export function sortDroppedPaths(paths: readonly string[]): { notes: string[]; pictures: string[] } {
  return { notes: paths.filter((p) => NOTE_FILE.test(p)), pictures: paths.filter((p) => PICTURE_FILE.test(p)) };
}
