// Copying a picture of the note to the clipboard as PNG (the editor menu's copy on a picture).

import { translate } from "../../i18n";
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
      if (!context) throw new Error(translate("main.imageMenu.noCanvas", "画布不可用"));
      context.drawImage(bitmap, 0, 0);
      blob = await new Promise<Blob>((resolve, reject) =>
        canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(translate("main.imageMenu.toPngFailed", "转 PNG 失败")))), "image/png"),
      );
    }
    await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
    showToast(translate("main.imageMenu.copied", "图片已复制"), "info");
  } catch (error) {
    const reason = error instanceof Error ? error.message : formatError(error);
    showToast(translate("main.imageMenu.copyFailed", "复制图片失败：{{reason}}", { reason }), "error");
  }
}
