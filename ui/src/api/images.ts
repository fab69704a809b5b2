// Host commands for note pictures: storing one from its bytes (the raw-body form of
// images_save, headers x-note-id and x-image-ext) and reading one back as bytes.
// Like every wrapper they never catch.

import { invoke, invokeRaw } from "../bridge";

/** Stores a note picture; answers its stored path "images/<note id>/<file>". */
export const imagesSave = (noteId: string, bytes: ArrayBuffer | Uint8Array | Blob, ext: string) =>
  invokeRaw<string>("images_save", bytes, { "x-note-id": noteId, "x-image-ext": ext });

/** Reads a note picture; the path may be a full stored path (only its file name is used). */
export const imagesRead = (noteId: string, relativePath: string) =>
  invoke<ArrayBuffer>("images_read", { noteId, relativePath });
