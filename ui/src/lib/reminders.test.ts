import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { todo } from "../test/todos";
import type { TodoItem, UpdateTodoRequest } from "./todoDates";
import {
  customDayCount,
  dateAfterOffset,
  dueReminders,
  firedUpdate,
  firstTwoDigits,
  fitPickerHeight,
  quickFieldValue,
  quickOffsetOf,
  reminderEdit,
  quickReminderRule,
  reminderNotificationId,
  reminderTime,
  ReminderScheduler,
  type ReminderAlert,
  type SchedulerDeps,
} from "./reminders";

describe("reminder rules", () => {
  test.each([
    ["", 0],
    ["abc", 96354],
  ])("notification id of %j is %i", (id, want) => {
    expect(reminderNotificationId(id)).toBe(want);
  });

  test("ids stay inside the positive 31-bit range", () => {
    const id = reminderNotificationId("f47ac10b-58cc-4372-a567-0e02b2c3d479".repeat(4));
    expect(id).toBeGreaterThanOrEqual(0);
    expect(id).toBeLessThan(2147483647);
  });

  const now = new Date("2026-03-06T10:00:00.400Z");
  test.each([
    ["past and never fired", { remindAt: "2026-03-06T09:00:00.000Z" }, new Map(), true],
    ["in the future", { remindAt: "2026-03-06T11:00:00.000Z" }, new Map(), false],
    ["recorded as fired", { remindAt: "2026-03-06T09:00:00.000Z", remindFiredAt: "2026-03-06T09:00:00.000Z" }, new Map(), false],
    ["fired in this page", { remindAt: "2026-03-06T09:00:00.000Z" }, new Map([["t", "2026-03-06T09:00:00.000Z"]]), false],
    ["done still fires", { remindAt: "2026-03-06T09:00:00.000Z", done: true }, new Map(), true],
    ["invalid", { remindAt: "soon" }, new Map(), false],
  ])("%s", (_name, fields, fired, want) => {
    expect(dueReminders([todo("t", fields as Partial<TodoItem>)], fired as Map<string, string>, now)).toHaveLength(want ? 1 : 0);
  });

  test.each([
    ["every:60 re-arms from the moment it fired", { remindRepeat: "every:60", date: "2026-03-06" }, { remindAt: "2026-03-06T10:01:00.400Z" }],
    ["daily is recorded as fired", { remindRepeat: "daily", date: "2026-03-06" }, { remindFiredAt: "2026-03-06T10:00:00.000Z" }],
    // A record time ends with the year 9999: a repeat that would come later has fired for good.
    ["every: up to the last time a record holds re-arms", { remindRepeat: "every:251629509599", date: "2026-03-06" }, { remindAt: "9999-12-31T23:59:59.400Z" }],
    ["every: past the year 9999 is recorded as fired", { remindRepeat: "every:315360000000", date: "2026-03-06" }, { remindFiredAt: "2026-03-06T10:00:00.000Z" }],
    ["every: past any date is recorded as fired", { remindRepeat: "every:3153600000000000", date: "2026-03-06" }, { remindFiredAt: "2026-03-06T10:00:00.000Z" }],
  ])("%s", (_name, fields, want) => {
    expect(firedUpdate(todo("t", { remindAt: "2026-03-06T10:00:00.000Z", ...fields }), now)).toEqual(want);
  });

  test("an undated todo is dated on the reminder's local day", () => {
    const remindAt = new Date(2026, 2, 5, 23, 30).toISOString();
    expect(firedUpdate(todo("t", { remindAt }), now)).toEqual({ remindFiredAt: remindAt, date: "2026-03-05" });
  });

  test.each([
    [100.2, 127],
    [0, 0],
    [Number.NaN, 0],
    [-3, 0],
  ])("picker height for a %d px card is %d", (card, want) => {
    expect(fitPickerHeight(card)).toBe(want);
  });

  test.each([
    [false, { hour: 0, minute: 1, second: 30 }, "none"],
    [true, { hour: 0, minute: 1, second: 30 }, "every:90"],
    [true, { hour: 0, minute: 0, second: 0 }, "none"],
  ])("quick rule repeat=%s %j", (repeat, offset, want) => {
    expect(quickReminderRule(repeat, offset)).toBe(want);
  });

  test.each([
    [null, { hour: 0, minute: 30, second: 0 }],
    [{ hour: 120.7, minute: -1, second: "x" }, { hour: 99, minute: 0, second: 0 }],
    [{ hour: 2.9, minute: 5, second: 59 }, { hour: 2, minute: 5, second: 59 }],
  ])("stored offset %j reads %j", (stored, want) => {
    expect(quickOffsetOf(stored)).toEqual(want);
  });

  test("typing 7 then 5 in a selected hour field", () => {
    // The exact dialog keeps the first two digits and caps them.
    expect(firstTwoDigits("75", 23)).toBe("23");
    // The quick dialog keeps the last digit on the first keystroke, then the last two.
    const first = quickFieldValue("7", 99, true, "");
    expect(first).toBe("7");
    expect(quickFieldValue(`${first}5`, 99, false, first)).toBe("75");
  });

  test.each([
    ["", 1],
    ["0", 1],
    ["999", 365],
    ["12a", 12],
  ])("custom day count %j is %i", (text, want) => {
    expect(customDayCount(text)).toBe(want);
  });

  test("shortcut dates clamp months; a day past the month's end rolls over", () => {
    expect(dateAfterOffset(new Date(2026, 0, 31), { months: 1 })).toEqual(new Date(2026, 1, 28));
    expect(dateAfterOffset(new Date(2024, 1, 29), { years: 1 })).toEqual(new Date(2025, 1, 28));
    // 31 January moved to February keeps day 31, which rolls into March.
    expect(new Date(reminderTime(2026, 2, 31, 9, 0, 0))).toEqual(new Date(2026, 2, 3, 9, 0, 0));
    expect(new Date(reminderTime(2024, 2, 31, 9, 0, 0))).toEqual(new Date(2024, 2, 2, 9, 0, 0));
  });

  test("a reminder in the years 0 to 99 keeps its year", () => {
    const at = new Date(reminderTime(50, 6, 1, 8, 30, 0));
    expect([at.getFullYear(), at.getMonth(), at.getDate(), at.getHours(), at.getMinutes()]).toEqual([50, 5, 1, 8, 30]);
    const year99 = new Date(0);
    year99.setFullYear(99, 11, 31);
    expect(dateAfterOffset(year99, { days: 1 }).getFullYear()).toBe(100);
    expect(dateAfterOffset(year99, { months: 2 }).getFullYear()).toBe(100);
    const jan31 = new Date(0);
    jan31.setFullYear(99, 0, 31);
    expect(dateAfterOffset(jan31, { months: 1 }).getFullYear()).toBe(99);
    expect(dateAfterOffset(jan31, { months: 1 }).getDate()).toBe(28);
  });
});

describe("a reminder time in the hour that autumn's clock change repeats", () => {
  const zoneBefore = process.env.TZ;
  afterEach(() => {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  });

  // The second of the two instants each zone's wall clock shows twice.
  test.each([
    ["Europe/Berlin", "2027-10-31T01:30:00.000Z", [2027, 10, 31, 2, 30, 0]],
    ["America/New_York", "2027-11-07T06:30:00.000Z", [2027, 11, 7, 1, 30, 0]],
    ["Australia/Lord_Howe", "2027-04-03T15:15:00.000Z", [2027, 4, 4, 1, 45, 0]],
  ] as const)("in %s, confirming %s unchanged keeps it; another minute is built anew", (zone, kept, parts) => {
    process.env.TZ = zone;
    const [y, mo, d, h, mi, s] = parts;
    expect(reminderTime(y, mo, d, h, mi, s, kept)).toBe(kept);
    expect(new Date(reminderTime(y, mo, d, h, mi + 1, s, kept))).toEqual(new Date(y, mo - 1, d, h, mi + 1, s));
  });
});

describe("the scheduler", () => {
  let clock: Date;
  let list: TodoItem[];
  let popups: ReminderAlert[][];
  let inApp: ReminderAlert[][];
  let sounds: number;
  let updates: [string, UpdateTodoRequest][];
  let scheduled: string[];
  let cancelled: string[];
  let failUpdates: boolean;

  const deps = (): SchedulerDeps => ({
    listTodos: async () => list.map((t) => ({ ...t })),
    updateTodo: async (id, request) => {
      updates.push([id, request]);
      if (failUpdates) throw { code: "io", message: "disk full" };
      const t = list.find((x) => x.id === id)!;
      Object.assign(t, request);
      if ("remindAt" in request) delete t.remindFiredAt;
      return { ...t };
    },
    showPopup: async (alerts) => popups.push(alerts),
    playSound: async () => sounds++,
    schedule: (id) => scheduled.push(id),
    cancel: (id) => cancelled.push(id),
    onInAppAlerts: (alerts) => inApp.push(alerts),
    now: () => new Date(clock),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
  });
  const make = () => new ReminderScheduler(deps());

  beforeEach(() => {
    vi.useFakeTimers();
    clock = new Date("2026-03-06T10:00:00.000Z");
    list = [];
    popups = [];
    inApp = [];
    sounds = 0;
    updates = [];
    scheduled = [];
    cancelled = [];
    failUpdates = false;
  });
  afterEach(() => vi.useRealTimers());

  const advance = async (ms: number) => {
    clock = new Date(clock.getTime() + ms);
    await vi.advanceTimersByTimeAsync(ms);
  };

  test("a due reminder shows once with one sound and is recorded", async () => {
    list = [todo("a", { text: "喝水", remindAt: "2026-03-06T10:00:02.000Z" }), todo("b", { remindAt: "2026-03-06T12:00:00.000Z" })];
    const s = make();
    s.start();
    await advance(1000);
    expect(popups).toEqual([]);
    expect(scheduled).toEqual(["a", "b"]);
    await advance(2000);
    expect(popups).toEqual([[{ id: "a", text: "喝水" }]]);
    expect(sounds).toBe(1);
    expect(updates).toEqual([["a", { remindFiredAt: "2026-03-06T10:00:02.000Z", date: "2026-03-06" }]]);
    await advance(10_000);
    expect(popups).toHaveLength(1);
    s.stop();
  });

  test("an every: reminder fires again after its period, counted from the firing", async () => {
    list = [todo("r", { date: "2026-03-06", remindAt: "2026-03-06T10:00:00.000Z", remindRepeat: "every:60" })];
    const s = make();
    s.start();
    await advance(1000);
    expect(popups).toHaveLength(1);
    expect(updates[0]).toEqual(["r", { remindAt: "2026-03-06T10:01:01.000Z" }]);
    await advance(59_000);
    expect(popups).toHaveLength(1);
    await advance(2000);
    expect(popups).toHaveLength(2);
    s.stop();
  });

  test("with the pop-up off, a batch goes to the in-app dialog with one sound", async () => {
    list = ["x", "y", "z"].map((id) => todo(id, { date: "2026-03-06", remindAt: "2026-03-06T09:00:00.000Z" }));
    const s = make();
    s.settings = { reminderPopupEnabled: false, reminderSoundEnabled: true, calendarReminderEnabled: false };
    s.start();
    await advance(1000);
    expect(popups).toEqual([]);
    expect(inApp.map((a) => a.map((x) => x.id))).toEqual([["x", "y", "z"]]);
    expect(sounds).toBe(1);
    s.stop();
  });

  test("a failed record does not fire again while the page runs", async () => {
    list = [todo("f", { date: "2026-03-06", remindAt: "2026-03-06T09:00:00.000Z" })];
    failUpdates = true;
    const s = make();
    s.start();
    await advance(12_000);
    expect(popups).toHaveLength(1);
    s.stop();
  });

  // Changes another window or a sync makes while the scheduler's list is not yet polled again.
  test.each([
    ["deleted", () => (list = [])],
    ["with its repeating reminder cleared", () => Object.assign(list[0], { remindAt: null, remindRepeat: "none" })],
    ["with its reminder moved an hour on", () => Object.assign(list[0], { remindAt: "2026-03-06T11:00:02.000Z" })],
  ])("a todo %s just before its reminder is due does not fire, nor is it written back", async (_name, change) => {
    list = [todo("r", { text: "站会", date: "2026-03-06", remindAt: "2026-03-06T10:00:02.000Z", remindRepeat: "every:600" })];
    const s = make();
    s.start();
    await advance(1000);
    change();
    await advance(2000);
    expect(popups).toEqual([]);
    expect(updates).toEqual([]);
    s.stop();
  });

  test.each([
    ["slow", () => new Promise<TodoItem[]>((resolve) => setTimeout(() => resolve(list.map((t) => ({ ...t }))), 2500))],
    ["failing", async (): Promise<TodoItem[]> => Promise.reject(new Error("host gone"))],
  ])("with a %s read of the list before the firing, a due reminder fires once", async (_name, listTodos) => {
    list = [todo("due", { text: "吃药", date: "2026-03-06", remindAt: "2026-03-06T09:00:00.000Z" })];
    const s = new ReminderScheduler({ ...deps(), listTodos });
    s.receive(list.map((t) => ({ ...t })));
    s.start();
    await advance(10_000);
    expect(popups).toEqual([[{ id: "due", text: "吃药" }]]);
    expect(updates).toEqual([["due", { remindFiredAt: "2026-03-06T09:00:00.000Z" }]]);
    s.stop();
  });

  test("a repeating reminder cleared while a slow read is on its way fires from the list held and is not re-armed", async () => {
    list = [todo("r", { text: "站会", date: "2026-03-06", remindAt: "2026-03-06T10:00:00.500Z", remindRepeat: "every:600" })];
    const s = new ReminderScheduler({
      ...deps(),
      listTodos: () => new Promise<TodoItem[]>((resolve) => setTimeout(() => resolve(list.map((t) => ({ ...t }))), 2500)),
    });
    s.receive(list.map((t) => ({ ...t })));
    s.start();
    await advance(1000);
    Object.assign(list[0], { remindAt: null, remindRepeat: "none" });
    await advance(10_000);
    expect(popups).toEqual([[{ id: "r", text: "站会" }]]);
    expect(updates).toEqual([]);
    s.stop();
  });

  test("a reminder due while a large batch is being recorded shows at its time", async () => {
    // The host answers one command at a time, each taking 100 ms.
    let queue = Promise.resolve();
    const inTurn = <T>(work: () => T | Promise<T>): Promise<T> => {
      const answer = queue.then(() => new Promise<T>((resolve) => setTimeout(() => resolve(work()), 100)));
      queue = answer.then(() => undefined);
      return answer;
    };
    const base = deps();
    const shownAt = new Map<string, number>();
    list = Array.from({ length: 50 }, (_, i) => todo(`p${i}`, { date: "2026-03-06", remindAt: "2026-03-06T09:00:00.000Z" }));
    list.push(todo("late", { text: "开会", date: "2026-03-06", remindAt: "2026-03-06T10:00:03.000Z" }));
    const s = new ReminderScheduler({
      ...base,
      listTodos: () => inTurn(() => list.map((t) => ({ ...t }))),
      updateTodo: (id, request) => inTurn(() => base.updateTodo(id, request)),
      showPopup: async (alerts) => {
        for (const a of alerts) if (!shownAt.has(a.id)) shownAt.set(a.id, clock.getTime());
      },
    });
    s.start();
    for (let i = 0; i < 120; i++) await advance(100);
    expect(shownAt.size).toBe(51);
    expect(shownAt.get("late")! - Date.parse("2026-03-06T10:00:03.000Z")).toBeLessThanOrEqual(1500);
    expect(updates.filter(([id]) => id === "late")).toHaveLength(1);
    s.stop();
  });

  test("a deleted todo or a cleared reminder cancels its notification on the next list", async () => {
    list = [todo("gone", { remindAt: "2026-03-07T09:00:00.000Z" }), todo("clear", { remindAt: "2026-03-07T09:00:00.000Z" })];
    const s = make();
    s.start();
    await advance(0);
    list = [todo("clear")];
    await advance(5000);
    expect(cancelled.sort()).toEqual(["clear", "gone"]);
    s.stop();
  });
});

describe("the reminder keys of an edit", () => {
  const at = "2026-03-05T01:02:03.456Z";
  test.each([
    ["an unchanged reminder sends nothing", { remindAt: at, remindRepeat: "weekly" }, { time: at, rule: "weekly" }, {}],
    ["a repeat without a reminder stays", { remindAt: null, remindRepeat: "daily" }, null, {}],
    ["a new time", { remindAt: at, remindRepeat: "weekly" }, { time: "2026-03-06T01:02:03.000Z", rule: "weekly" }, { remindAt: "2026-03-06T01:02:03.000Z" }],
    ["a new rule only", { remindAt: at, remindRepeat: "weekly" }, { time: at, rule: "monthly" }, { remindRepeat: "monthly" }],
    ["a cleared reminder ends its repeat", { remindAt: at, remindRepeat: "weekly" }, null, { remindAt: "", remindRepeat: "none" }],
    ["a first reminder", { remindAt: null, remindRepeat: "none" }, { time: at, rule: "none" }, { remindAt: at }],
  ])("%s", (_name, before, chosen, want) => {
    expect(reminderEdit(before, chosen)).toEqual(want);
  });
});
