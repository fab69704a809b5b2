// The reminder pop-up window: the due todos the host collected, until "知道了".

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { reminderPopupAlerts, reminderPopupClose } from "../api/todos";
import { listen } from "../bridge";
import type { ReminderAlert } from "../lib/reminders";
import { ViewFrame } from "./ViewFrame";
import { BellIcon } from "../components/BellIcon";

export function ReminderPopup() {
  const { t } = useTranslation();
  const [alerts, setAlerts] = useState<ReminderAlert[]>([]);
  useEffect(() => {
    // Every event carries the whole list. The first read can be answered before an
    // alert merged meanwhile and still arrive after that alert's event: it is then
    // older than what is shown, and dropped.
    let changed = false;
    reminderPopupAlerts().then(
      (list) => !changed && setAlerts(list),
      () => undefined,
    );
    const off = listen<ReminderAlert[] | null>("reminder-alerts-changed", (payload) => {
      changed = true;
      setAlerts(Array.isArray(payload) ? payload : []);
    });
    return () => void off.then((f) => f()).catch(() => undefined);
  }, []);
  const close = () => void reminderPopupClose().catch(() => undefined);
  return (
    <ViewFrame view="reminder" className="bg-transparent p-3">
      <div data-reminder-popup="" className="flex h-full flex-col rounded-2xl border border-bamboo/40 bg-cloud shadow-lg">
        <div className="flex items-center gap-2 px-3 pt-2 text-13 font-medium text-ink">
          <BellIcon size={14} /> {t("reminder.popupTitle", { defaultValue: "待办提醒" })}
          <button type="button" aria-label={t("common.close", { defaultValue: "关闭" })} onClick={close} className="ml-auto text-ink-faint">
            ×
          </button>
        </div>
        <ul className="min-h-0 flex-1 overflow-y-auto px-3 py-1 text-13 text-ink">
          {alerts.map((a) => (
            <li key={a.id} data-reminder-alert={a.id} className="py-0.5">
              {a.text}
            </li>
          ))}
        </ul>
        <div className="flex justify-end px-3 pb-2">
          <button type="button" data-reminder-popup-ack="" onClick={close} className="rounded-lg bg-bamboo px-3 py-1 text-12 text-white">
            {t("reminder.ack", { defaultValue: "知道了" })}
          </button>
        </div>
      </div>
    </ViewFrame>
  );
}
