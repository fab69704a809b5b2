// Copying a picture of the note to the clipboard as PNG (the editor menu's copy on a picture).

import { formatError } from "../../lib/errors";
import { showToast } from "../../lib/toast";

export async function copyImageAsPng(image: HTMLImageElement): Promise<void> {
  try {
    const response = await fetch(image.currentSrc || image.src);
    let blob = await response.blob();
    if (blob.type !== "image/png") {
      const bitmap = await createImageBitmap(blob);
      const canvas = document.createElement("canvas");
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("画布不可用");
      context.drawImage(bitmap, 0, 0);
      blob = await new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("转 PNG 失败"))), "image/png"),
      );
    }
    await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
    showToast("图片已复制", "info");
  } catch (error) {
    showToast(`复制图片失败：${error instanceof Error ? error.message : formatError(error)}`, "error");
  }
}
