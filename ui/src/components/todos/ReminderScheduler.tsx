// The main window's reminder scheduler: polls the todos, fires each due reminder
// once (pop-up window or the in-app dialog, with the sound) and records it. It
// draws only the in-app dialog.

import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { followAppConfig } from "../../api/configFollower";
import { createNextRepeatInstance, listTodos, reminderPlaySound, reminderPopupShow, updateTodo } from "../../api/todos";
import { ReminderScheduler as Scheduler, type ReminderAlert } from "../../lib/reminders";
import { BellIcon } from "../BellIcon";

export function ReminderScheduler() {
  const { t } = useTranslation();
  const [alerts, setAlerts] = useState<ReminderAlert[]>([]);
  const [ticked, setTicked] = useState<ReadonlySet<number>>(new Set());
  const scheduler = useMemo(
    () =>
      new Scheduler({
        listTodos,
        updateTodo,
        showPopup: reminderPopupShow,
        playSound: reminderPlaySound,
        onInAppAlerts: (batch) => setAlerts((list) => [...list, ...batch]),
        now: () => new Date(),
        setInterval: (fn, ms) => window.setInterval(fn, ms),
        clearInterval: (h) => window.clearInterval(h as number),
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
      }),
    [],
  );

  useEffect(() => {
    const stopConfig = followAppConfig((config) => {
      if (!config) return;
      const next = { ...scheduler.settings };
      for (const key of ["reminderPopupEnabled", "reminderSoundEnabled", "calendarReminderEnabled"] as const) {
        const value = config[key];
        if (typeof value === "boolean") next[key] = value;
      }
      scheduler.settings = next;
    });
    scheduler.start();
    return () => {
      scheduler.stop();
      stopConfig();
    };
  }, [scheduler]);

  if (alerts.length === 0) return null;
  const acknowledge = () => {
    const done = alerts.filter((_, i) => ticked.has(i));
    setAlerts([]);
    setTicked(new Set());
    void (async () => {
      for (const alert of done) {
        try {
          await updateTodo(alert.id, { done: true });
          // The scheduler's list can be a poll old: a next instance made meanwhile (in the
          // todo tile, or for an alert of the same todo above) is only in a fresh one.
          const list = await listTodos().catch(() => scheduler.list());
          const todo = list.find((x) => x.id === alert.id);
          if (todo) await createNextRepeatInstance(todo, list);
        } catch {
          // the todo stays open; the user can tick it in the list
        }
      }
    })();
  };
  return (
    <div
      data-reminder-in-app=""
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/20"
      onMouseDown={() => {
        setAlerts([]);
        setTicked(new Set());
      }}
    >
      <div className="w-[300px] rounded-2xl border border-bamboo bg-cloud p-4 shadow-xl" onMouseDown={(e) => e.stopPropagation()}>
        <div className="flex items-center gap-1.5 text-13 font-medium text-ink">
          <BellIcon size={14} /> {t("reminder.popupTitle", { defaultValue: "待办提醒" })}
        </div>
        <div className="mt-2 max-h-[240px] overflow-y-auto">
          {alerts.map((alert, i) => (
            <label key={`${alert.id}-${i}`} className="flex items-center gap-2 py-1 text-13 text-ink">
              <input
                type="checkbox"
                checked={ticked.has(i)}
                onChange={() =>
                  setTicked((s) => {
                    const next = new Set(s);
                    if (next.has(i)) next.delete(i);
                    else next.add(i);
                    return next;
                  })
                }
              />
              {alert.text}
            </label>
          ))}
        </div>
        <div className="mt-3 flex justify-end">
          <button type="button" data-reminder-ack="" onClick={acknowledge} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white">
            {t("reminder.ack", { defaultValue: "知道了" })}
          </button>
        </div>
      </div>
    </div>
  );
}
