import { expect, test } from "vitest";
import { isHeicData, isImageFile, storedImageExtension } from "./imageFiles";

test.each([
  [{ name: "a.bin", type: "image/png" }, true],
  [{ name: "PHOTO.HEIC", type: "" }, true],
  [{ name: "x.avif", type: "application/octet-stream" }, true],
  [{ name: "notes.txt", type: "text/plain" }, false],
  [{ name: "png", type: "" }, false],
])("isImageFile %j = %s", (file, expected) => {
  expect(isImageFile(file)).toBe(expected);
});

const bytes = (text: string) => new TextEncoder().encode(text);
test.each([
  ["\0\0\0\x18ftypheic....", true],
  ["\0\0\0\x18ftypmif1", true],
  ["\0\0\0\x18ftypavif", false],
  ["\0\0\0\x18ftyphei", false],
  ["\x89PNG\r\n\x1a\n\0\0\0\0", false],
])("isHeicData %j = %s", (text, expected) => {
  expect(isHeicData(bytes(text))).toBe(expected);
});

test.each([
  ["photo.HEIC", "image/heic", true, "jpg"],
  ["a.JPEG", "image/jpeg", false, "jpg"],
  ["shot.png", "", false, "png"],
  ["clip", "image/webp", false, "webp"],
  ["clip", "image/svg+xml", false, "svg"],
  ["clip.", "", false, "png"],
  ["", "", false, "png"],
])("storedImageExtension(%j, %j, %s) = %s", (name, type, converted, ext) => {
  expect(storedImageExtension(name, type, converted)).toBe(ext);
});
