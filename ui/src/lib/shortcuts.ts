// Shortcut texts of the settings panel's recorders: the key names of a press, the
// combination written as the host reads it ("Ctrl+Shift+K"), and the held keys shown
// while recording.

const CODE_CHARS: Record<string, string> = {
  BracketLeft: "[",
  BracketRight: "]",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  Minus: "-",
  Equal: "=",
};

export const MODIFIER_KEYS = ["Control", "Alt", "Shift", "Meta"] as const;
export type ModifierKey = (typeof MODIFIER_KEYS)[number];

export function isModifierKey(key: string): key is ModifierKey {
  return (MODIFIER_KEYS as readonly string[]).includes(key);
}

/** The character of a digit or punctuation key's code ("Digit1" is "1", "Equal" is "="), else null. */
function codeChar(code: string): string | null {
  if (/^Digit\d$/.test(code)) return code.slice(5);
  return CODE_CHARS[code] ?? null;
}

/**
 * The name of a pressed key: " " is "Space"; a control character, and "+" (which
 * joins the parts of a combination), take their physical key (punctuation codes as
 * their character, else the code); any other sign on a digit or punctuation key is
 * that key's own character, as the host binds keys by their place (Shift+"1" gives
 * "!", stored as "1"); one character is upper-cased; longer names (F5, ArrowUp,
 * Enter) stay.
 */
export function normalizeKeyName(key: string, code: string): string {
  if (key === " ") return "Space";
  if (key === "+" || (key.length === 1 && key.charCodeAt(0) < 32)) return codeChar(code) ?? code;
  if (key.length === 1 && !/[\p{L}\p{N}]/u.test(key)) return codeChar(code) ?? key;
  if (key.length === 1) return key.toUpperCase();
  return key;
}

export interface Combination {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  key: string;
}

/** The combination as the recorder writes it: Control, Alt, Shift, Meta (those held), then the key. */
export function combinationText(c: Combination): string {
  return [c.ctrl && "Control", c.alt && "Alt", c.shift && "Shift", c.meta && "Meta", c.key].filter(Boolean).join("+");
}

export type RecordedShortcut =
  | { kind: "cleared" }
  | { kind: "needsModifier" }
  | { kind: "shortcut"; value: string };

/**
 * What a recorded combination stores: nothing for an empty one, a refusal without
 * Ctrl, Alt or Meta, else the combination in the stored form (Ctrl, Alt, Shift, Meta, key).
 */
export function recordedShortcut(text: string): RecordedShortcut {
  if (text === "") return { kind: "cleared" };
  const parts = text.split("+");
  const key = parts[parts.length - 1];
  const held = new Set(parts.slice(0, -1).map((p) => (p === "Control" ? "Ctrl" : p)));
  if (!held.has("Ctrl") && !held.has("Alt") && !held.has("Meta")) return { kind: "needsModifier" };
  const value = ["Ctrl", "Alt", "Shift", "Meta"].filter((m) => held.has(m)).concat(key).join("+");
  return { kind: "shortcut", value };
}

const MODIFIER_WORDS: Record<string, string> = {
  ctrl: "ctrl",
  control: "ctrl",
  cmdorctrl: "ctrl",
  commandorcontrol: "ctrl",
  alt: "alt",
  option: "alt",
  shift: "shift",
  meta: "meta",
  super: "meta",
  cmd: "meta",
  command: "meta",
};

/** A shortcut text as modifiers and key, in one spelling; null when it has no key or an unknown modifier. */
function shortcutParts(text: string): string | null {
  const parts = text
    .split("+")
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p !== "");
  if (parts.length < 2) return null;
  const modifiers = new Set<string>();
  for (const word of parts.slice(0, -1)) {
    const modifier = MODIFIER_WORDS[word];
    if (!modifier) return null;
    modifiers.add(modifier);
  }
  return [...[...modifiers].sort(), parts[parts.length - 1]].join("+");
}

/** Whether two shortcut texts name the same combination, whatever their case and modifier words. */
export function sameShortcut(a: string, b: string): boolean {
  const first = shortcutParts(a);
  return first !== null && first === shortcutParts(b);
}

const DISPLAY: Record<string, string> = {
  Control: "Ctrl",
  Backspace: "←",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

/** The held keys as shown while recording: modifiers first in their order, then the others as pressed. */
export function heldKeysText(held: readonly string[]): string {
  const modifiers = MODIFIER_KEYS.filter((m) => held.includes(m));
  const others = held.filter((k) => !isModifierKey(k));
  return [...modifiers, ...others].map((k) => DISPLAY[k] ?? k).join(" + ");
}
