// Image intake of the note hosts: picture files (pasted, dropped or picked) are
// converted where needed (HEIC to JPEG), stored with images_save and turned into the
// markup to insert. The first failure stops the batch and is thrown to the caller,
// which shows it as a toast; pictures stored before it stay stored.

import { imagesSave, imagesSaveFromPath } from "../../api/images";
import { toAssetUrl } from "../../bridge";
import { convertHeicToJpeg, isHeicData, isImageFile, storedImageExtension } from "../../lib/imageFiles";
import { buildImageHtml } from "../../lib/noteDialect";

export interface StoredImage {
  /** Stored path, "images/<note id>/<file>". */
  path: string;
  /** Address the page loads it from. */
  displaySrc: string;
}

/** The data-directory image as the page loads it (the asset address of base + "/" + path). */
export function imageDisplaySrc(path: string, baseDir: string | null | undefined): string {
  return baseDir ? toAssetUrl(`${baseDir.replace(/[\\/]+$/, "")}/${path}`) : path;
}

/** The picture files among a list of files. */
export function pictureFiles(files: Iterable<File> | ArrayLike<File> | null | undefined): File[] {
  return files ? Array.from(files as ArrayLike<File>).filter(isImageFile) : [];
}

/** Stores each picture in order; throws the first failure. */
export async function storeImages(files: File[], noteId: string, baseDir: string | null | undefined): Promise<StoredImage[]> {
  const stored: StoredImage[] = [];
  for (const file of files) {
    let blob: Blob = file;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const heic = isHeicData(bytes);
    if (heic) blob = await convertHeicToJpeg(file, 0.92);
    const ext = storedImageExtension(file.name, file.type, heic);
    const path = await imagesSave(noteId, heic ? blob : bytes, ext);
    stored.push({ path, displaySrc: imageDisplaySrc(path, baseDir) });
  }
  return stored;
}

/** Stores picture files named by their paths (dropped from the desktop) in order; throws the first failure. */
export async function storePicturePaths(paths: readonly string[], noteId: string, baseDir: string | null | undefined): Promise<StoredImage[]> {
  const stored: StoredImage[] = [];
  for (const filePath of paths) {
    const path = await imagesSaveFromPath(noteId, filePath);
    stored.push({ path, displaySrc: imageDisplaySrc(path, baseDir) });
  }
  return stored;
}

/** Stores pictures for a note: files by their bytes, or paths. */
export type PictureStore = (noteId: string, baseDir: string | null) => Promise<StoredImage[]>;

/** The rich-text markup of stored pictures: joined by an empty paragraph and followed by one. */
export function richTextImagesHtml(images: StoredImage[]): string {
  if (images.length === 0) return "";
  return `${images.map((image) => buildImageHtml(image.displaySrc, image.path)).join("<p><br></p>")}<p><br></p>`;
}

/** The Markdown text of stored pictures: `img` tags 240 wide, separated by blank lines. */
export function markdownImagesText(images: StoredImage[]): string {
  return images.map((image) => `<img src="${image.path}" alt="" width="240">`).join("\n\n");
}
