// A global shortcut field of the settings panel: a click starts recording, the next
// combination (from the page's own keys or the host's keyboard hook, whichever comes
// first) is checked with the host and stored when it is free.

import { useCallback, useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { globalShortcutCheck, startShortcutRecording, stopShortcutRecording } from "../../api/commands";
import { listen } from "../../bridge";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";
import { isComposingKey } from "../../lib/input";
import { combinationText, heldKeysText, isModifierKey, normalizeKeyName, recordedShortcut, sameShortcut } from "../../lib/shortcuts";

type Status = "idle" | "checking" | "ok" | "warning" | "error";
type Message = { key: string; text: string; params?: Record<string, string> } | { raw: string } | null;

interface HookKey {
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

const CONFLICT_TEXT: Record<string, string> = {
  none: "快捷键 {{shortcut}} 未检测到冲突",
  current: "快捷键 {{shortcut}} 当前正在使用",
  registered: "快捷键 {{shortcut}} 可能已被系统或其他应用占用",
  system: "快捷键 {{shortcut}} 与系统快捷键冲突",
  invalid: "快捷键 {{shortcut}} 不受支持",
  unknown: "检测完成，但释放临时快捷键失败",
};

const CLEARED: Message = { key: "settings.shortcut.cleared", text: "快捷键已清空" };

export interface ShortcutRecorderProps {
  label: string;
  hint: string;
  note?: string;
  value: string;
  onChange(value: string): void;
  setting: string;
  /** The other shortcut settings' values: the host answers "in use" for them too, but one cannot take another's. */
  taken?: readonly string[];
}

export function ShortcutRecorder({ label, hint, note, value, onChange, setting, taken = [] }: ShortcutRecorderProps) {
  const { t } = useTranslation();
  const [status, setStatus] = useState<Status>("idle");
  const [message, setMessage] = useState<Message>(null);
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState<string[]>([]);
  const labelId = useId();
  const valueId = useId();
  const rootRef = useRef<HTMLDivElement>(null);
  const generation = useRef(0);
  const alive = useRef(true);
  const session = useRef<{ done: boolean; stop(): void } | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const takenRef = useRef(taken);
  takenRef.current = taken;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      session.current?.stop();
    };
  }, []);

  const endRecording = useCallback(() => {
    const s = session.current;
    session.current = null;
    s?.stop();
    setRecording(false);
    setHeld([]);
  }, []);

  const clearShortcut = useCallback(() => {
    generation.current += 1;
    onChangeRef.current("");
    setStatus("ok");
    setMessage(CLEARED);
  }, []);

  const check = useCallback(
    (shortcut: string, apply: boolean) => {
      if (shortcut === "") {
        clearShortcut();
        return;
      }
      const mine = ++generation.current;
      setStatus("checking");
      setMessage({ key: "settings.shortcut.checking", text: "正在检测快捷键..." });
      globalShortcutCheck(shortcut).then(
        (result) => {
          if (!alive.current || mine !== generation.current) return;
          const { available, conflictType } = (result ?? {}) as { available?: boolean; conflictType?: string };
          const type = typeof conflictType === "string" ? conflictType : "unknown";
          setMessage({ key: `settings.shortcut.conflict.${type}`, text: CONFLICT_TEXT[type] ?? type, params: { shortcut } });
          // The application's own shortcut of another action: saving it would be refused as a duplicate.
          const another = type === "current" && takenRef.current.some((other) => sameShortcut(other, shortcut));
          if (available === true && !another) {
            setStatus("ok");
            if (apply) onChangeRef.current(shortcut);
          } else {
            setStatus("warning");
          }
        },
        (error: unknown) => {
          if (!alive.current || mine !== generation.current) return;
          setStatus("error");
          setMessage(error instanceof Error ? { raw: error.message } : { key: "settings.shortcut.checkFailed", text: "快捷键检测失败" });
        },
      );
    },
    [clearShortcut],
  );

  const record = useCallback(
    (text: string) => {
      endRecording();
      const recorded = recordedShortcut(text);
      if (recorded.kind === "cleared") clearShortcut();
      else if (recorded.kind === "needsModifier") {
        setStatus("warning");
        setMessage({ key: "settings.shortcut.needsModifier", text: "快捷键需要包含 Ctrl、Option/Alt 或 Command/Meta" });
      } else check(recorded.value, true);
    },
    [endRecording, clearShortcut, check],
  );

  const startRecording = () => {
    if (session.current) return;
    let stopped = false;
    let started = false;
    let unlisten: (() => void) | null = null;
    const s = {
      done: false,
      stop() {
        if (stopped) return;
        stopped = true;
        unlisten?.();
        if (started) void stopShortcutRecording().catch((error: unknown) => console.error("stop_shortcut_recording failed", error));
      },
    };
    session.current = s;
    setRecording(true);
    setHeld([]);
    void listen<HookKey>("shortcut-hook-key", (payload) => {
      if (session.current !== s || s.done) return;
      s.done = true;
      if (payload.key === "Escape") endRecording();
      else if (payload.key === "Delete" || payload.key === "Backspace") record("");
      else record(combinationText(payload));
    }).then(
      (stop) => {
        unlisten = stop;
        if (stopped) {
          stop();
          return;
        }
        started = true;
        void startShortcutRecording().catch((error: unknown) => console.error("start_shortcut_recording failed", error));
      },
      () => undefined,
    );
  };

  // The page's own keys while recording.
  useEffect(() => {
    if (!recording) return;
    const down = (e: KeyboardEvent) => {
      // A key the input method took names no key: recording waits for the next one.
      if (isComposingKey(e)) return;
      e.preventDefault();
      e.stopPropagation();
      const name = isModifierKey(e.key) ? e.key : normalizeKeyName(e.key, e.code);
      setHeld((keys) => (keys.includes(name) ? keys : [...keys, name]));
      const s = session.current;
      if (isModifierKey(e.key) || !s || s.done) return;
      s.done = true;
      if (e.key === "Escape") endRecording();
      else if (e.key === "Delete" || e.key === "Backspace") record("");
      else record(combinationText({ ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey, key: name }));
    };
    const up = (e: KeyboardEvent) => {
      const name = isModifierKey(e.key) ? e.key : normalizeKeyName(e.key, e.code);
      setHeld((keys) => keys.filter((k) => k !== name));
    };
    const blur = () => setHeld([]);
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
      window.removeEventListener("blur", blur);
    };
  }, [recording, endRecording, record]);

  usePointerDownOutside(recording, (target) => !!rootRef.current?.contains(target), endRecording);

  const messageText =
    message === null
      ? hint
      : "raw" in message
        ? message.raw
        : t(message.key, { defaultValue: message.text, ...(message.params ?? {}) });
  const messageColour = status === "ok" ? "text-bamboo" : status === "warning" || status === "error" ? "text-red-600" : "text-ink-faint";
  const shown = recording ? (held.length > 0 ? heldKeysText(held) : t("settings.shortcut.recordPrompt", { defaultValue: "按下快捷键；按 Delete 清空。" })) : value;

  return (
    <div ref={rootRef} className="flex flex-col gap-1 py-2" data-shortcut-recorder={setting} data-shortcut-status={status}>
      <span id={labelId} className="text-13 text-ink">
        {label}
      </span>
      {note && <span className="text-11 text-ink-faint">{note}</span>}
      <div className="flex items-center gap-1.5">
        <button
          type="button"
          data-shortcut-field=""
          aria-labelledby={`${labelId} ${valueId}`}
          aria-pressed={recording}
          className={`flex h-8 min-w-0 flex-1 items-center justify-between rounded-md border px-2 text-left text-12 ${recording ? "border-bamboo text-bamboo" : "border-paper-deep text-ink"}`}
          onClick={startRecording}
        >
          <span id={valueId} className="truncate" data-shortcut-value="">
            {shown}
          </span>
          {recording && <span className="shrink-0 text-11 text-ink-faint">{t("settings.shortcut.escCancel", { defaultValue: "Esc 取消" })}</span>}
        </button>
        <button
          type="button"
          data-shortcut-clear=""
          title={t("settings.shortcut.clear", { defaultValue: "清空快捷键" })}
          aria-label={t("settings.shortcut.clear", { defaultValue: "清空快捷键" })}
          disabled={!value || recording}
          className="h-8 w-8 rounded-md border border-paper-deep text-13 text-ink-soft disabled:opacity-40"
          onClick={() => {
            endRecording();
            clearShortcut();
          }}
        >
          ×
        </button>
        <button
          type="button"
          data-shortcut-check=""
          disabled={!value || status === "checking" || recording}
          className="h-8 shrink-0 rounded-md border border-paper-deep px-2 text-12 text-ink-soft disabled:opacity-40"
          onClick={() => check(value, false)}
        >
          {status === "checking" ? t("settings.shortcut.checkingShort", { defaultValue: "检测中" }) : t("settings.shortcut.check", { defaultValue: "检测" })}
        </button>
      </div>
      <span className={`text-11 ${messageColour}`} data-shortcut-message="">
        {messageText}
      </span>
    </div>
  );
}
