// Turns notes (title -> main todo, body lines -> subtasks) or a selected text into
// todos, with an optional reminder and group. The notes themselves stay unchanged.

import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { notesGet } from "../../api/commands";
import { todosAdd, todosList, todosUpdate } from "../../api/mainWindow";
import type { UpdateTodoRequest } from "../../lib/todoDates";
import { orderTodoGroups } from "../../lib/todoRows";
import { htmlToTodoLines } from "../../lib/todoText";
import { formatError } from "../../lib/errors";
import { readStringList, STORAGE_KEYS } from "../../lib/storage";
import { showToast } from "../../lib/toast";
import { DialogActions, DialogOverlay } from "./Dialog";

export type TodoSource = { kind: "notes"; ids: string[]; clickedId: string; title: string } | { kind: "text"; text: string };

const two = (n: number) => String(n).padStart(2, "0");
const localDate = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
const localDateTime = (d: Date) => `${localDate(d)}T${two(d.getHours())}:${two(d.getMinutes())}`;

/** Today 09:00, or tomorrow 09:00 when today's has passed (local time, for a datetime-local field). */
export function defaultReminderValue(now: Date): string {
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 9, 0, 0, 0);
  if (at.getTime() <= now.getTime()) at.setDate(at.getDate() + 1);
  return localDateTime(at);
}

/** Group names: those with a place in the stored group order first, by place; the rest by name. */
export const orderGroupNames = (names: readonly string[], order: readonly string[]) => orderTodoGroups(names, [], order);

export function NoteToTodoDialog({
  source,
  onClose,
  onDone,
  onScrollTodo,
}: {
  source: TodoSource;
  onClose(): void;
  /** Called after notes were turned into todos (ends the multi-selection). */
  onDone(): void;
  onScrollTodo(id: string): void;
}) {
  const { t } = useTranslation();
  const [remindOn, setRemindOn] = useState(false);
  const [remindAt, setRemindAt] = useState(() => defaultReminderValue(new Date()));
  const [groupOn, setGroupOn] = useState(false);
  const [groupName, setGroupName] = useState(() => {
    const first = orderGroupNames(readStringList(STORAGE_KEYS.todoGroups), readStringList(STORAGE_KEYS.todoGroupOrder))[0];
    return first ?? "";
  });
  const [options, setOptions] = useState(() =>
    orderGroupNames(readStringList(STORAGE_KEYS.todoGroups), readStringList(STORAGE_KEYS.todoGroupOrder)),
  );
  const [listOpen, setListOpen] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    todosList()
      .then((todos) => {
        if (!live) return;
        const names = orderGroupNames(
          [...readStringList(STORAGE_KEYS.todoGroups), ...todos.map((td) => td.group ?? "")],
          readStringList(STORAGE_KEYS.todoGroupOrder),
        );
        setOptions(names);
        setGroupName((g) => (g === "" ? (names[0] ?? "") : g));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const extras = (): UpdateTodoRequest | null => {
    const out: UpdateTodoRequest = {};
    if (groupOn && groupName.trim() !== "") out.group = groupName.trim();
    if (remindOn && remindAt) {
      const d = new Date(remindAt);
      if (!Number.isNaN(d.getTime())) out.remindAt = d.toISOString();
    }
    return Object.keys(out).length > 0 ? out : null;
  };

  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const extra = extras();
      const today = localDate(new Date());
      if (source.kind === "text") {
        const todo = await todosAdd(source.text, null, today);
        if (extra) await todosUpdate(todo.id, extra);
        onScrollTodo(todo.id);
        onClose();
        showToast(t("noteMenu.toTodoSelectionDone", { defaultValue: "已转为待办" }));
        return;
      }
      let firstMain: string | null = null;
      let lines = 0;
      const untitled = t("common.untitledNote", { defaultValue: "无标题笔记" });
      for (const id of source.ids) {
        const note = await notesGet(id);
        const fallback = id === source.clickedId ? source.title : untitled;
        const main = await todosAdd(note.title.trim() || fallback || untitled, null, today);
        firstMain ??= main.id;
        if (extra) await todosUpdate(main.id, extra);
        for (const line of htmlToTodoLines(note.content)) {
          await todosAdd(line, main.id, today);
          lines += 1;
        }
      }
      if (firstMain) onScrollTodo(firstMain);
      onClose();
      onDone();
      showToast(t("noteMenu.toTodoDone", { count: lines, defaultValue: "已转为待办，{{count}} 条子待办" }));
    } catch (error) {
      showToast(formatError(error), "error");
    } finally {
      setBusy(false);
    }
  };

  const heading =
    source.kind === "notes"
      ? source.ids.length > 1
        ? t("select.count", { count: source.ids.length, defaultValue: "已选择 {{count}} 项" })
        : source.title
      : null;

  return (
    <DialogOverlay attribute="data-note-todo-dialog" cardClassName="w-[340px] rounded-2xl bg-cloud p-4 shadow-xl" onDismiss={onClose}>
      <div className="text-13 font-medium text-ink">{t("noteMenu.toTodo", { defaultValue: "转为待办" })}</div>
      {heading && <div className="mt-0.5 truncate text-12 text-ink-soft">{heading}</div>}
      <p className="mt-2 text-11 text-ink-faint">
        {source.kind === "notes"
          ? t("noteMenu.toTodoHint", { defaultValue: "笔记标题会成为主待办，正文按行拆成子待办；笔记会保留。" })
          : t("noteMenu.toTodoSelectionHint", { defaultValue: "选中的文字成为一条主待办，笔记保留。" })}
      </p>
      <label className="mt-3 flex items-center gap-2 text-12 text-ink">
        <input type="checkbox" checked={remindOn} onChange={(e) => setRemindOn(e.target.checked)} />
        {t("noteMenu.toTodoSetRemind", { defaultValue: "设置提醒" })}
      </label>
      {remindOn && (
        <input
          type="datetime-local"
          value={remindAt}
          onChange={(e) => setRemindAt(e.target.value)}
          className="mt-1.5 h-8 w-full rounded-lg border border-paper-deep bg-card px-2 text-12"
        />
      )}
      <label className="mt-3 flex items-center gap-2 text-12 text-ink">
        <input type="checkbox" checked={groupOn} onChange={(e) => setGroupOn(e.target.checked)} />
        {t("todo.menu.group", { defaultValue: "设置分组" })}
      </label>
      {groupOn && (
        <div className="relative mt-1.5 flex gap-1.5">
          <input
            value={groupName}
            onChange={(e) => setGroupName(e.target.value)}
            placeholder={t("todo.groupPlaceholder", { defaultValue: "分组名" })}
            className="h-8 min-w-0 flex-1 rounded-lg border border-paper-deep bg-card px-2 text-12"
          />
          <button type="button" onClick={() => setListOpen((o) => !o)} className="rounded-lg border border-paper-deep px-2 text-12 text-ink-soft">
            {t("todo.pickGroup", { defaultValue: "选分组" })}
          </button>
          {listOpen && (
            <div className="absolute top-9 right-0 left-0 z-10 max-h-[132px] overflow-y-auto rounded-lg border border-paper-deep bg-cloud py-1 shadow-lg">
              {options.length === 0 ? (
                <div className="px-2 py-1.5 text-11 text-ink-faint">
                  {t("todo.noGroups", { defaultValue: "还没有待办分组，直接在上面填一个" })}
                </div>
              ) : (
                options.map((name) => (
                  <button
                    key={name}
                    type="button"
                    onClick={() => {
                      setGroupName(name);
                      setListOpen(false);
                    }}
                    className="block w-full px-2 py-1 text-left text-12 text-ink hover:bg-paper-deep/60"
                  >
                    {name}
                  </button>
                ))
              )}
            </div>
          )}
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <DialogActions onCancel={onClose} onConfirm={() => void confirm()} disabled={busy} data-note-todo-confirm="" />
      </div>
    </DialogOverlay>
  );
}
