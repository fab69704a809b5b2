import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";

const host = vi.hoisted(() => ({
  calls: [] as string[],
  checks: [] as Array<{ shortcut: string; resolve(r: { available: boolean; conflictType: string }): void; reject(e: unknown): void }>,
  hookListener: null as null | ((payload: unknown) => void),
}));

vi.mock("../../api/commands", () => ({
  globalShortcutCheck: vi.fn(
    (shortcut: string) =>
      new Promise((resolve, reject) => {
        host.calls.push(`check ${shortcut}`);
        host.checks.push({ shortcut, resolve, reject });
      }),
  ),
  startShortcutRecording: vi.fn(async () => {
    host.calls.push("start_shortcut_recording");
  }),
  stopShortcutRecording: vi.fn(async () => {
    host.calls.push("stop_shortcut_recording");
  }),
}));

vi.mock("../../bridge", () => ({
  listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
    if (event === "shortcut-hook-key") host.hookListener = handler;
    return () => {
      host.calls.push("unlisten");
      host.hookListener = null;
    };
  }),
}));

import { ShortcutRecorder } from "./ShortcutRecorder";

beforeAll(async () => {
  await initI18n("zh-CN");
});

beforeEach(() => {
  host.calls = [];
  host.checks = [];
  host.hookListener = null;
});

const stored: string[] = [];
function Recorder({ initial = "", taken }: { initial?: string; taken?: string[] }) {
  const [value, setValue] = useState(initial);
  return (
    <ShortcutRecorder
      label="快捷键新建笔记磁贴"
      hint="用于新建笔记磁贴"
      setting="globalShortcut"
      taken={taken}
      value={value}
      onChange={(v) => {
        stored.push(v);
        setValue(v);
      }}
    />
  );
}

const flush = () => act(async () => {});
const message = () => document.querySelector("[data-shortcut-message]")!.textContent;
async function startRecording() {
  fireEvent.click(document.querySelector("[data-shortcut-field]")!);
  await flush();
}

beforeEach(() => {
  stored.length = 0;
});

describe("ShortcutRecorder", () => {
  test("Shift+K alone is refused with the needs-modifier warning and changes nothing", async () => {
    render(<Recorder initial="Ctrl+Alt+N" />);
    await startRecording();
    fireEvent.keyDown(window, { key: "Shift", code: "ShiftLeft", shiftKey: true });
    expect(document.querySelector("[data-shortcut-value]")).toHaveTextContent("Shift");
    fireEvent.keyDown(window, { key: "K", code: "KeyK", shiftKey: true });
    await flush();
    expect(message()).toBe("快捷键需要包含 Ctrl、Option/Alt 或 Command/Meta");
    expect(stored).toEqual([]);
    expect(host.calls.filter((c) => c.startsWith("check"))).toEqual([]);
  });

  test.each([
    { available: true, conflictType: "none", stored: ["Ctrl+Shift+K"], text: "快捷键 Ctrl+Shift+K 未检测到冲突" },
    { available: false, conflictType: "registered", stored: [], text: "快捷键 Ctrl+Shift+K 可能已被系统或其他应用占用" },
  ])("Ctrl+Shift+K is stored only when the check says available ($conflictType)", async (result) => {
    render(<Recorder />);
    await startRecording();
    fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true, shiftKey: true });
    await flush();
    expect(host.calls).toContain("check Ctrl+Shift+K");
    expect(message()).toBe("正在检测快捷键...");
    expect(stored).toEqual([]);
    await act(async () => host.checks[0].resolve(result));
    expect(stored).toEqual(result.stored);
    expect(message()).toBe(result.text);
  });

  // The host answers "in use" for every shortcut the application holds, whichever action it belongs to.
  test.each([
    { initial: "Ctrl+Alt+N", pressed: { key: "m", code: "KeyM", altKey: true }, shortcut: "Alt+M", stored: [] },
    { initial: "Ctrl+Alt+N", pressed: { key: "m", code: "KeyM", altKey: true, metaKey: true }, shortcut: "Alt+Meta+M", stored: [] },
    { initial: "Ctrl+Space", pressed: { key: " ", code: "Space", ctrlKey: true }, shortcut: "Ctrl+Space", stored: ["Ctrl+Space"] },
  ])("$shortcut answered as in use is stored only when it is not another setting's", async ({ initial, pressed, shortcut, stored: expected }) => {
    render(<Recorder initial={initial} taken={["alt+m", "Super + Alt + M"]} />);
    await startRecording();
    fireEvent.keyDown(window, pressed);
    await flush();
    expect(host.checks.map((c) => c.shortcut)).toEqual([shortcut]);
    await act(async () => host.checks[0].resolve({ available: true, conflictType: "current" }));
    expect(stored).toEqual(expected);
    expect(message()).toBe(`快捷键 ${shortcut} 当前正在使用`);
  });

  test("Delete while recording clears the shortcut without a check", async () => {
    render(<Recorder initial="Ctrl+Alt+N" />);
    await startRecording();
    fireEvent.keyDown(window, { key: "Delete", code: "Delete" });
    await flush();
    expect(stored).toEqual([""]);
    expect(message()).toBe("快捷键已清空");
    expect(host.calls.filter((c) => c.startsWith("check"))).toEqual([]);
  });

  test("of two quick checks only the second result is shown and applied", async () => {
    render(<Recorder />);
    await startRecording();
    fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true, shiftKey: true });
    await startRecording();
    fireEvent.keyDown(window, { key: "j", code: "KeyJ", ctrlKey: true, altKey: true });
    await flush();
    expect(host.checks.map((c) => c.shortcut)).toEqual(["Ctrl+Shift+K", "Ctrl+Alt+J"]);
    await act(async () => host.checks[1].resolve({ available: false, conflictType: "system" }));
    await act(async () => host.checks[0].resolve({ available: true, conflictType: "none" }));
    expect(message()).toBe("快捷键 Ctrl+Alt+J 与系统快捷键冲突");
    expect(stored).toEqual([]);
  });

  test("a failed check shows the error's own text, or the generic one", async () => {
    render(<Recorder initial="Ctrl+Alt+N" />);
    fireEvent.click(document.querySelector("[data-shortcut-check]")!);
    await act(async () => host.checks[0].reject(new Error("hook unavailable")));
    expect(message()).toBe("hook unavailable");
    fireEvent.click(document.querySelector("[data-shortcut-check]")!);
    await act(async () => host.checks[1].reject({ code: "x" }));
    expect(message()).toBe("快捷键检测失败");
    expect(stored).toEqual([]);
  });

  test("the host's hook starts once its listener is in place; its key wins and recording stops the hook", async () => {
    render(<Recorder />);
    await startRecording();
    expect(host.calls).toEqual(["start_shortcut_recording"]);
    act(() => host.hookListener!({ key: "F5", ctrl: false, alt: true, shift: false, meta: false }));
    await flush();
    expect(host.calls).toEqual(["start_shortcut_recording", "unlisten", "stop_shortcut_recording", "check Alt+F5"]);
    fireEvent.keyDown(window, { key: "J", code: "KeyJ", ctrlKey: true });
    expect(host.calls.filter((c) => c.startsWith("check"))).toEqual(["check Alt+F5"]);
  });

  test("Escape, a press outside and going away each end recording and stop the hook", async () => {
    const { unmount } = render(
      <>
        <Recorder initial="Ctrl+Alt+N" />
        <button type="button">outside</button>
      </>,
    );
    await startRecording();
    fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
    await flush();
    expect(host.calls).toEqual(["start_shortcut_recording", "unlisten", "stop_shortcut_recording"]);
    expect(document.querySelector("[data-shortcut-value]")).toHaveTextContent("Ctrl+Alt+N");

    await startRecording();
    fireEvent.pointerDown(screen.getByText("outside"));
    await flush();
    expect(host.calls.filter((c) => c === "stop_shortcut_recording")).toHaveLength(2);

    await startRecording();
    unmount();
    expect(host.calls.filter((c) => c === "stop_shortcut_recording")).toHaveLength(3);
    expect(stored).toEqual([]);
  });
});
