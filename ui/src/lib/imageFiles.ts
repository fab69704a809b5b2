// Picture files entering a note: which files count as pictures, HEIC detection and
// conversion to JPEG, the extension a picture is stored under, and data URLs to and
// from blobs. No host calls.

import { translate } from "../i18n/translate";

const PICTURE_NAME = /\.(?:png|jpe?g|webp|gif|bmp|avif|heic|heif|svg)$/i;
const HEIC_BRANDS = new Set(["heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"]);

/** Whether a file is a picture: an image type or a picture file name (any case). */
export function isImageFile(file: { readonly name: string; readonly type: string }): boolean {
  return file.type.startsWith("image/") || PICTURE_NAME.test(file.name);
}

/** Whether bytes are HEIC/HEIF data: "ftyp" at 4..7 and a HEIC brand at 8..11. */
export function isHeicData(bytes: Uint8Array): boolean {
  if (bytes.length < 12) return false;
  const ascii = (from: number, to: number) => String.fromCharCode(...bytes.subarray(from, to));
  return ascii(4, 8) === "ftyp" && HEIC_BRANDS.has(ascii(8, 12));
}

/**
 * The extension a picture is stored under: "jpg" after a HEIC conversion; else the
 * name's extension, else the type's subtype, else "png"; lower-cased, "jpeg" as "jpg".
 */
export function storedImageExtension(name: string, type: string, convertedToJpeg: boolean): string {
  if (convertedToJpeg) return "jpg";
  const dot = name.lastIndexOf(".");
  let ext = dot >= 0 ? name.slice(dot + 1) : "";
  if (ext === "") {
    const slash = type.indexOf("/");
    // "image/svg+xml" is stored as "svg", the extension the image store accepts.
    ext = slash >= 0 ? (type.slice(slash + 1).split("+")[0] ?? "") : "";
  }
  if (ext === "") ext = "png";
  ext = ext.toLowerCase();
  return ext === "jpeg" ? "jpg" : ext;
}

/** A HEIC picture that was not converted (the converter could not run, or read no picture), said in the interface's words. */
export class HeicConversionError extends Error {
  readonly code = "heicUnconvertible";
  constructor(readonly reason: string) {
    super(translate("errors.heicUnconvertible", "这张 HEIC 图片无法转换，请先转成 JPG 或 PNG 再试"));
  }
}

// The converter decodes in a worker it starts when it loads. A worker that fails
// (the page's script policy refuses the code it builds at run time) never answers,
// so its first error fails every conversion, the ones waiting and all later ones.
let converterFailure: Promise<never> | null = null;

function failureOf(worker: Worker | undefined): Promise<never> {
  converterFailure ??= new Promise<never>((_, reject) => {
    worker?.addEventListener("error", (event) => {
      event.preventDefault();
      reject(new HeicConversionError(event.message || "the HEIC converter stopped"));
    });
  });
  return converterFailure;
}

/** A HEIC picture converted to a JPEG blob (the converter is loaded on first use); rejects when it cannot be. */
export async function convertHeicToJpeg(blob: Blob, quality = 0.92): Promise<Blob> {
  const { default: heic2any } = await import("heic2any");
  const failed = failureOf((window as { __heic2any__worker?: Worker }).__heic2any__worker);
  let result: Blob | Blob[];
  try {
    result = await Promise.race([heic2any({ blob, toType: "image/jpeg", quality }), failed]);
  } catch (error) {
    throw error instanceof HeicConversionError ? error : new HeicConversionError(String(error));
  }
  return Array.isArray(result) ? result[0] : result;
}

/** The bytes of a base64 data URL as a blob of its type. */
export function dataUrlToBlob(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(",");
  const head = dataUrl.slice(0, comma);
  const type = /^data:([^;,]*)/.exec(head)?.[1] ?? "";
  const binary = atob(dataUrl.slice(comma + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type });
}

/** A blob read back as a data URL. */
export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("not a data URL")));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(blob);
  });
}
