// Changing the account avatar: a picture from the file dialog, HEIC/HEIF turned
// into JPEG, the cropper, then the cropped picture shown, cached and sent to the cloud.

import { useCallback, useEffect, useRef, useState } from "react";
import { cloudAvatarUpload } from "../api/cloud";
import { readFileAsDataUrl } from "../api/commands";
import { pickAvatarFile } from "../api/fileDialogs";
import { translate } from "../i18n";
import { cloudErrorText } from "../lib/cloudAccount";
import { blobToDataUrl, convertHeicToJpeg, dataUrlToBlob } from "../lib/imageFiles";
import { cacheAccountAvatar } from "../lib/storage";
import { showToast } from "../lib/toast";

export interface AvatarChangeCommands {
  pickFile(): Promise<string | null>;
  readFile(path: string): Promise<string>;
  convertHeic(picture: Blob): Promise<Blob>;
  readBlob(picture: Blob): Promise<string>;
  upload(dataUrl: string): Promise<void>;
}

const hostCommands: AvatarChangeCommands = {
  pickFile: pickAvatarFile,
  readFile: readFileAsDataUrl,
  convertHeic: (picture) => convertHeicToJpeg(picture, 0.92),
  readBlob: blobToDataUrl,
  upload: cloudAvatarUpload,
};

const isHeicPath = (path: string) => /\.hei[cf]$/i.test(path);

export interface AvatarChange {
  /** The picture in the cropper (a data URL), or null. */
  cropping: string | null;
  decoding: boolean;
  uploading: boolean;
  /** Opens the file dialog and, with a picture, the cropper. */
  start(): Promise<void>;
  /** The cropper's result: shown, cached and uploaded. */
  cropped(dataUrl: string): Promise<void>;
  cancel(): void;
  /** The cropper could not load the picture. */
  unreadable(): void;
}

export function useAvatarChange(
  email: string,
  show: (dataUrl: string) => void,
  commands: AvatarChangeCommands = hostCommands,
): AvatarChange {
  const [cropping, setCropping] = useState<string | null>(null);
  const [decoding, setDecoding] = useState(false);
  const [uploading, setUploading] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const start = useCallback(async () => {
    let path: string | null;
    try {
      path = await commands.pickFile();
    } catch (e) {
      showToast(cloudErrorText(e, translate("account.avatar.pickerFailed", "打不开文件选择器")), "error");
      return;
    }
    if (path === null) return;
    let picture: string;
    try {
      picture = await commands.readFile(path);
    } catch (e) {
      showToast(cloudErrorText(e, translate("account.avatar.readFailed", "读不出这个文件")), "error");
      return;
    }
    if (isHeicPath(path)) {
      setDecoding(true);
      try {
        let jpeg: Blob;
        try {
          jpeg = await commands.convertHeic(dataUrlToBlob(picture));
        } catch {
          showToast(translate("account.avatar.heicFailed", "这张 HEIC 解不出来，先转成 JPG/PNG 再试"), "error");
          return;
        }
        try {
          picture = await commands.readBlob(jpeg);
        } catch {
          showToast(translate("account.avatar.convertedUnreadable", "这张图片读不出来，换一张试试"), "error");
          return;
        }
      } finally {
        if (alive.current) setDecoding(false);
      }
    }
    if (alive.current) setCropping(picture);
  }, [commands]);

  const cropped = useCallback(
    async (dataUrl: string) => {
      setCropping(null);
      show(dataUrl);
      cacheAccountAvatar(email, dataUrl);
      setUploading(true);
      try {
        await commands.upload(dataUrl);
        showToast(translate("account.avatar.synced", "头像已同步到云端"), "info");
      } catch (e) {
        showToast(cloudErrorText(e), "error");
      } finally {
        if (alive.current) setUploading(false);
      }
    },
    [commands, email, show],
  );

  const cancel = useCallback(() => setCropping(null), []);
  const unreadable = useCallback(() => {
    setCropping(null);
    showToast(translate("account.avatar.cropUnreadable", "这张图片读不出来（HEIC 请先转成 JPG/PNG 再试）"), "error");
  }, []);

  return { cropping, decoding, uploading, start, cropped, cancel, unreadable };
}
