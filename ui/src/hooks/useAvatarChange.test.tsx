import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, expect, test, vi } from "vitest";
import { initI18n } from "../i18n";
import { subscribeToasts, type Toast } from "../lib/toast";
import { useAvatarChange, type AvatarChangeCommands } from "./useAvatarChange";

vi.mock("../bridge", () => ({ invoke: vi.fn(), dialog: {}, listen: vi.fn() }));

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const HEIC = "data:image/heic;base64,AAAAGGZ0eXBoZWlj";
const JPEG = "data:image/jpeg;base64,/9j/4AAQ";

beforeAll(() => initI18n("zh-CN"));

let toasts: Array<Pick<Toast, "message" | "type">>;
let unsubscribe: () => void;
beforeEach(() => {
  toasts = [];
  unsubscribe = subscribeToasts((t) => toasts.push({ message: t.message, type: t.type }));
  localStorage.clear();
});
afterEach(() => unsubscribe());

function commands(overrides: Partial<AvatarChangeCommands>): AvatarChangeCommands {
  return {
    pickFile: vi.fn(async () => "/pics/me.png"),
    readFile: vi.fn(async () => PNG),
    convertHeic: vi.fn(async () => new Blob(["jpeg"], { type: "image/jpeg" })),
    readBlob: vi.fn(async () => JPEG),
    upload: vi.fn(async () => undefined),
    ...overrides,
  };
}

test.each<[string, Partial<AvatarChangeCommands>, string | null, Toast["message"] | null]>([
  ["a cancelled dialog does nothing", { pickFile: async () => null }, null, null],
  ["a dialog failure shows its text", { pickFile: () => Promise.reject({ code: "dialog", message: "没有显示器" }) }, null, "没有显示器"],
  ["a dialog failure without text has its own", { pickFile: () => Promise.reject(undefined) }, null, "打不开文件选择器"],
  ["an unreadable file", { readFile: () => Promise.reject({}) }, null, "读不出这个文件"],
  ["a read failure with text shows it", { readFile: () => Promise.reject("文件不存在") }, null, "文件不存在"],
  ["a picture goes to the cropper as it is", {}, PNG, null],
  ["a HEIC picture goes to the cropper as JPEG", { pickFile: async () => "/pics/IMG_1.HEIC", readFile: async () => HEIC }, JPEG, null],
  ["a HEIC picture that does not decode",
    { pickFile: async () => "/pics/a.heif", readFile: async () => HEIC, convertHeic: () => Promise.reject(new Error("bad")) },
    null, "这张 HEIC 解不出来，先转成 JPG/PNG 再试"],
  ["a converted picture that cannot be read back",
    { pickFile: async () => "/pics/a.heic", readFile: async () => HEIC, readBlob: () => Promise.reject(new Error("bad")) },
    null, "这张图片读不出来，换一张试试"],
])("%s", async (_name, overrides, cropping, error) => {
  const fake = commands(overrides);
  const show = vi.fn();
  const { result } = renderHook(() => useAvatarChange("Me@Example.com", show, fake));
  await act(() => result.current.start());
  expect(result.current.cropping).toBe(cropping);
  expect(result.current.decoding).toBe(false);
  expect(toasts).toEqual(error === null ? [] : [{ message: error, type: "error" }]);
  expect(show).not.toHaveBeenCalled();
  expect(fake.upload).not.toHaveBeenCalled();
});

test("a HEIC picture is decoded from the file's bytes with the overlay shown", async () => {
  let finish: (b: Blob) => void = () => undefined;
  const convertHeic = vi.fn((_picture: Blob) => new Promise<Blob>((r) => (finish = r)));
  const fake = commands({ pickFile: async () => "/pics/a.heic", readFile: async () => HEIC, convertHeic });
  const { result } = renderHook(() => useAvatarChange("me@example.com", vi.fn(), fake));
  let started: Promise<void> = Promise.resolve();
  await act(async () => {
    started = result.current.start();
  });
  expect(result.current.decoding).toBe(true);
  const given = convertHeic.mock.calls[0][0];
  expect(given.type).toBe("image/heic");
  expect(String.fromCharCode(...new Uint8Array(await given.arrayBuffer()).slice(4, 12))).toBe("ftypheic");
  await act(async () => {
    finish(new Blob(["x"]));
    await started;
  });
  expect(result.current.decoding).toBe(false);
  expect(result.current.cropping).toBe(JPEG);
});

test.each<[string, () => Promise<void>, Pick<Toast, "message" | "type">]>([
  ["success", async () => undefined, { message: "头像已同步到云端", type: "info" }],
  ["failure", () => Promise.reject({ code: "cloudNetwork", message: "连不上云端" }), { message: "连不上云端", type: "error" }],
])("the cropped picture is shown, cached and uploaded: %s", async (_name, upload, toast) => {
  localStorage.setItem("account-avatar", "old");
  let release: () => void = () => undefined;
  const gate = new Promise<void>((r) => (release = r));
  const fake = commands({ upload: vi.fn(async (): Promise<void> => gate.then(upload)) });
  const show = vi.fn();
  const { result } = renderHook(() => useAvatarChange(" Me@Example.com ", show, fake));
  await act(() => result.current.start());
  let sent: Promise<void> = Promise.resolve();
  await act(async () => {
    sent = result.current.cropped(JPEG);
  });
  expect(result.current.cropping).toBeNull();
  expect(show).toHaveBeenCalledWith(JPEG);
  expect(localStorage.getItem("account-avatar:me@example.com")).toBe(JPEG);
  expect(localStorage.getItem("account-avatar")).toBeNull();
  expect(result.current.uploading).toBe(true);
  expect(fake.upload).toHaveBeenCalledWith(JPEG);
  await act(async () => {
    release();
    await sent;
  });
  expect(result.current.uploading).toBe(false);
  expect(toasts).toEqual([toast]);
});

test("a picture the cropper cannot load closes it with an error", async () => {
  const { result } = renderHook(() => useAvatarChange("me@example.com", vi.fn(), commands({})));
  await act(() => result.current.start());
  act(() => result.current.unreadable());
  expect(result.current.cropping).toBeNull();
  expect(toasts).toEqual([{ message: "这张图片读不出来（HEIC 请先转成 JPG/PNG 再试）", type: "error" }]);
});
