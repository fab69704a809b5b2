// The status filters of the todo list (active, done with its count, all) and, under
// "done", clearing the completed todos, which asks for a second click within 4 s.

import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { StatusFilter } from "../../lib/todoRows";

const CLEAR_ARM_MS = 4000;

export interface TodoFilterBarProps {
  status: StatusFilter;
  doneCount: number;
  onStatus(s: StatusFilter): void;
  onClearCompleted(): Promise<void>;
}

export function TodoFilterBar({ status, doneCount, onStatus, onClearCompleted }: TodoFilterBarProps) {
  const { t } = useTranslation();
  const [armed, setArmed] = useState(false);
  // One clear at a time: clicks while its deletes are on their way neither arm nor
  // start another, which would delete the same todos again.
  const clearing = useRef(false);
  const clear = async () => {
    if (clearing.current) return;
    if (!armed) {
      setArmed(true);
      setTimeout(() => setArmed(false), CLEAR_ARM_MS);
      return;
    }
    setArmed(false);
    clearing.current = true;
    try {
      await onClearCompleted();
    } finally {
      clearing.current = false;
    }
  };
  const filters = [
    ["active", t("todo.filter.active", { defaultValue: "进行中" })],
    ["done", `${t("todo.filter.done", { defaultValue: "已完成" })}${doneCount > 0 ? ` ${doneCount}` : ""}`],
    ["all", t("todo.filter.all", { defaultValue: "全部" })],
  ] as const;
  return (
    <div data-todo-filters="" className="flex items-center gap-1 px-3 pb-1">
      {filters.map(([value, label]) => (
        <button
          key={value}
          type="button"
          data-todo-filter={value}
          onClick={() => onStatus(value)}
          className={`rounded-md px-2 py-0.5 text-12 ${status === value ? "bg-bamboo-mist text-bamboo" : "text-ink-faint"}`}
        >
          {label}
        </button>
      ))}
      {status === "done" && doneCount > 0 && (
        <button type="button" data-todo-clear-done="" onClick={() => void clear()} className="ml-auto text-12 text-red-600">
          {armed
            ? t("todo.clearConfirm", { count: doneCount, defaultValue: "再点一次确认清空（{{count}}）" })
            : t("todo.clearDone", { count: doneCount, defaultValue: "清空已完成（{{count}}）" })}
        </button>
      )}
    </div>
  );
}
