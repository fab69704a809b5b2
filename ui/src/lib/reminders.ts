// Reminder logic of the interface: which todos are due, what a firing writes back,
// the reminder scheduler itself (commands and clock passed in), and the small
// rules of the reminder dialogs. No React and no bridge here.

import { addDays, addMonthsClamped, everySeconds, isDayRepeat, localDate, localDateKey, parseTime, repeatOptions, type TodoItem, type UpdateTodoRequest } from "./todoDates";

/** The system notification id of a todo: a 31-based hash of its UTF-16 units modulo 2147483647. */
export function reminderNotificationId(todoId: string): number {
  let h = 0;
  for (let i = 0; i < todoId.length; i++) h = (h * 31 + todoId.charCodeAt(i)) % 2147483647;
  return h;
}

/** Todos whose valid reminder is not later than now and has not fired (stored or in this page). */
export function dueReminders(todos: readonly TodoItem[], fired: ReadonlyMap<string, string>, now: Date): TodoItem[] {
  return todos.filter((t) => {
    const at = parseTime(t.remindAt);
    if (!at || at.getTime() > now.getTime()) return false;
    return t.remindAt !== t.remindFiredAt && t.remindAt !== fired.get(t.id);
  });
}

/** The last instant a stored time can name (its year has four digits). */
const LAST_RECORD_TIME = Date.UTC(9999, 11, 31, 23, 59, 59, 999);

/**
 * The one request that records a firing: re-arm an every: rule, else mark it fired; date an undated todo.
 * An every: rule whose next time would lie past the last storable time is marked fired: the host would
 * refuse that time, and the reminder would then fire again at every start.
 */
export function firedUpdate(todo: TodoItem, now: Date): UpdateTodoRequest {
  const seconds = everySeconds(todo.remindRepeat);
  const next = seconds !== null ? now.getTime() + seconds * 1000 : NaN;
  const request: UpdateTodoRequest = next <= LAST_RECORD_TIME ? { remindAt: new Date(next).toISOString() } : { remindFiredAt: todo.remindAt ?? "" };
  if (!todo.date || todo.date.trim() === "") {
    const at = parseTime(todo.remindAt);
    if (at) request.date = localDateKey(at);
  }
  return request;
}

export const reminderAlertModes = (popupEnabled: boolean, soundEnabled: boolean) => ({
  popup: popupEnabled,
  inApp: !popupEnabled,
  sound: soundEnabled,
});

export interface ReminderAlert {
  id: string;
  text: string;
}

export interface ReminderSettings {
  reminderPopupEnabled: boolean;
  reminderSoundEnabled: boolean;
  calendarReminderEnabled: boolean;
}

export interface SchedulerDeps {
  listTodos(): Promise<TodoItem[]>;
  updateTodo(id: string, request: UpdateTodoRequest): Promise<TodoItem>;
  showPopup(alerts: ReminderAlert[]): Promise<unknown>;
  playSound(): Promise<unknown>;
  /** A system notification service that can hold a notification until its time (absent on the desktop). */
  schedule?(todoId: string, text: string, at: string): void;
  cancel?(todoId: string): void;
  /** Alerts for the in-app dialog (pop-up setting off). */
  onInAppAlerts(alerts: ReminderAlert[]): void;
  now(): Date;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(fn: () => void, ms: number): unknown;
}

export const POLL_MS = 5000;
export const CHECK_MS = 1000;

/** Polls the todos, fires each due reminder once, records it and keeps notifications in step. */
export class ReminderScheduler {
  private todos: TodoItem[] = [];
  private seen = new Set<string>();
  private scheduled = new Map<string, string>();
  private fired = new Map<string, string>();
  private timers: unknown[] = [];
  /** The read of the list that the due reminders wait for before they fire. */
  private reading: Promise<void> | null = null;
  settings: ReminderSettings = { reminderPopupEnabled: true, reminderSoundEnabled: true, calendarReminderEnabled: false };

  constructor(private readonly deps: SchedulerDeps) {}

  start(): void {
    void this.poll();
    this.timers.push(this.deps.setInterval(() => void this.poll(), POLL_MS));
    this.timers.push(this.deps.setInterval(() => void this.check(), CHECK_MS));
  }

  stop(): void {
    for (const t of this.timers) this.deps.clearInterval(t);
    this.timers = [];
  }

  list(): readonly TodoItem[] {
    return this.todos;
  }

  async poll(): Promise<void> {
    try {
      this.receive(await this.deps.listTodos());
    } catch {
      // a failed poll keeps the last list
    }
  }

  receive(todos: TodoItem[]): void {
    this.todos = todos;
    const ids = new Set(todos.map((t) => t.id));
    for (const id of this.seen) {
      if (ids.has(id)) continue;
      this.scheduled.delete(id);
      this.fired.delete(id);
      this.deps.cancel?.(id);
    }
    this.seen = ids;
    const now = this.deps.now().getTime();
    for (const t of todos) {
      if (!t.remindAt) {
        if (this.scheduled.delete(t.id)) this.deps.cancel?.(t.id);
        continue;
      }
      const at = parseTime(t.remindAt);
      if (at && at.getTime() > now && this.scheduled.get(t.id) !== t.remindAt) {
        this.scheduled.set(t.id, t.remindAt);
        this.deps.schedule?.(t.id, t.text, t.remindAt);
      }
    }
  }

  async check(): Promise<void> {
    const now = this.deps.now();
    if (dueReminders(this.todos, this.fired, now).length === 0) return;
    // The list may be a poll old: the todo deleted, done or given another time meanwhile
    // (in another window, by a sync). It is read again before firing. When that read
    // fails, or has not answered within a check's period (the host answers one command
    // after another, and a large batch of records may be ahead of it), the list held fires.
    const read = this.reading ?? (this.reading = this.poll().finally(() => (this.reading = null)));
    await Promise.race([read, new Promise<void>((resolve) => this.deps.setTimeout(resolve, CHECK_MS))]);
    const due = dueReminders(this.todos, this.fired, now);
    if (due.length === 0) return;
    for (const t of due) this.fired.set(t.id, t.remindAt!);
    const alerts = due.map((t) => ({ id: t.id, text: t.text }));
    const modes = reminderAlertModes(this.settings.reminderPopupEnabled, this.settings.reminderSoundEnabled);
    if (modes.popup) this.deps.showPopup(alerts).catch(() => undefined);
    else this.deps.onInAppAlerts(alerts);
    if (modes.sound) this.deps.playSound().catch(() => undefined);
    // A firing is recorded on the list as read: a todo deleted or given another reminder
    // meanwhile is not written back, so a cleared repeating reminder is not re-armed.
    await read;
    const stored = new Map(this.todos.map((t) => [t.id, t]));
    const recorded = due.flatMap((t) => {
      const current = stored.get(t.id);
      return current && current.remindAt === t.remindAt ? [current] : [];
    });
    await Promise.all(
      recorded.map(async (t) => {
        try {
          const updated = await this.deps.updateTodo(t.id, firedUpdate(t, now));
          this.todos = this.todos.map((x) => (x.id === updated.id ? updated : x));
        } catch {
          // the fired map keeps it from firing again while the page runs
        }
      }),
    );
  }
}

/** The window height that fits the picker's card; 0 for a height that is not a positive number. */
export const fitPickerHeight = (cardHeight: number) => (Number.isFinite(cardHeight) && cardHeight > 0 ? Math.ceil(cardHeight) + 2 + 24 : 0);

export interface QuickOffset {
  hour: number;
  minute: number;
  second: number;
}

export const DEFAULT_QUICK_OFFSET: QuickOffset = { hour: 0, minute: 30, second: 0 };

const clampInt = (v: unknown, max: number) => (typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(0, Math.trunc(v))) : 0);

/** The stored quick reminder offset, hours 0..99 and minutes, seconds 0..59; the default on anything unreadable. */
export function quickOffsetOf(value: unknown): QuickOffset {
  if (value === null || typeof value !== "object") return { ...DEFAULT_QUICK_OFFSET };
  const v = value as Record<string, unknown>;
  return { hour: clampInt(v.hour, 99), minute: clampInt(v.minute, 59), second: clampInt(v.second, 59) };
}

export const offsetSeconds = (o: QuickOffset) => o.hour * 3600 + o.minute * 60 + o.second;

export function quickReminderRule(repeat: boolean, offset: QuickOffset): string {
  const seconds = Math.round(offsetSeconds(offset));
  return repeat && seconds > 0 ? `every:${seconds}` : "none";
}

/** The dialog's two-digit field: digits only, the first two, capped at the maximum. */
export function firstTwoDigits(text: string, max: number): string {
  const digits = text.replace(/\D/g, "").slice(0, 2);
  if (digits === "") return "";
  return Number(digits) > max ? String(max) : digits;
}

/** The quick reminder field: the first keystroke after focusing keeps one new digit, later ones the last two. */
export function quickFieldValue(text: string, max: number, firstKeystroke: boolean, previous: string): string {
  const digits = text.replace(/\D/g, "");
  const added = digits.length - previous.replace(/\D/g, "").length;
  const kept = firstKeystroke && added <= 1 ? digits.slice(-1) : digits.slice(-2);
  if (kept === "") return "";
  return String(Math.min(max, Number(kept)));
}

/** The custom day count: at most three digits, 1..365 (empty or 0 gives 1). */
export const customDayCount = (text: string) => Math.min(365, Math.max(1, Number(text.replace(/\D/g, "").slice(0, 3)) || 1));

/** The rule a dialog starts with: a known rule, else none. */
export function initialRepeatRule(rule: string | null | undefined): string {
  if (rule && (repeatOptions.some((o) => o.rule === rule) || isDayRepeat(rule) || everySeconds(rule) !== null)) return rule;
  return "none";
}

/** A shortcut date from today: months and years clamp the day, then the days are added. */
export function dateAfterOffset(from: Date, offset: { days?: number; months?: number; years?: number }): Date {
  const months = (offset.months ?? 0) + 12 * (offset.years ?? 0);
  const moved = months !== 0 ? addMonthsClamped(from, months) : from;
  return addDays(moved, offset.days ?? 0);
}

/**
 * A local time from its parts (month 1..12); a day past the month's end rolls into the next month.
 * When the parts are those of `kept` (the reminder the dialog started from), `kept` itself comes
 * back: in the hour that the clock change of autumn repeats they name two instants, and building
 * them again would give the first, moving a reminder of the second an hour earlier.
 */
export function reminderTime(year: number, month: number, day: number, hour: number, minute: number, second: number, kept?: string | null): string {
  const was = parseTime(kept);
  if (
    was &&
    [was.getFullYear(), was.getMonth() + 1, was.getDate(), was.getHours(), was.getMinutes(), was.getSeconds()].every(
      (part, i) => part === [year, month, day, hour, minute, second][i],
    )
  ) {
    return was.toISOString();
  }
  return localDate(year, month - 1, day, hour, minute, second).toISOString();
}

/**
 * The reminder keys of an edit that changed only what the user changed: re-sending an
 * unchanged `remindAt` would make a reminder that already fired due again, and an
 * unasked `remindRepeat: "none"` would end a repeating series. `chosen` is the
 * reminder the edit ends with (null: none).
 */
export function reminderEdit(todo: Pick<TodoItem, "remindAt" | "remindRepeat">, chosen: { time: string; rule: string } | null): UpdateTodoRequest {
  const request: UpdateTodoRequest = {};
  const before = todo.remindAt ?? "";
  const beforeRule = todo.remindRepeat || "none";
  const after = chosen?.time ?? "";
  // Clearing a reminder ends its repeat, as the menu's clear does; no reminder before and after keeps the rule.
  const afterRule = chosen ? chosen.rule || "none" : before !== "" ? "none" : beforeRule;
  if (after !== before) request.remindAt = after;
  if (afterRule !== beforeRule) request.remindRepeat = afterRule;
  return request;
}
